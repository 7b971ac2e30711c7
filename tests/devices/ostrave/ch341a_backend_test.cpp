// The CH341A back end over the simulated USB device: the traffic it puts
// on the wire, how few round trips a block costs, and what it tells the
// user when the hardware says no.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/usb/ch341a_protocol.h"
#include "tests/devices/chip_files.h"
#include "tests/support/sim_settings.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using usb::ch341a::kPacketSize;
using usb::ch341a::kStreamBytesPerPacket;
using test::pattern;
using usb::UsbStatus;

constexpr std::uint64_t k128K = 128 * 1024;
constexpr int kBlock = 8192;

std::uint64_t packetsFor(std::uint64_t streamBytes) {
  return (streamBytes + kStreamBytesPerPacket - 1) / kStreamBytesPerPacket;
}

Bytes padded(Bytes packet) {
  packet.resize(kPacketSize, 0x00);
  return packet;
}

TEST(Ch341aBatch, AShortStreamPacketEndsItsTransferAndPinPacketsArePadded) {
  Ch341aBatch batch;
  Bytes reply(4);
  batch.pins({0xB6});
  batch.stream(nullptr, reply.data(), 4);
  batch.pins({0xB6});
  batch.stream(nullptr, nullptr, 31);
  batch.pins({0xB6});
  batch.stream(nullptr, nullptr, 2);
  usb::BulkExchange& exchange = batch.exchange();
  // A full stream packet may be followed in its transfer; a short one not.
  EXPECT_EQ(exchange.outLengths, (std::vector<std::size_t>{32 + 5, 32 + 32 + 32 + 3}));
  EXPECT_EQ(batch.replies().lengths, (std::vector<std::size_t>{4, 31, 2}));
  EXPECT_EQ(exchange.inBuffer, kPacketSize);
  EXPECT_EQ(Bytes(exchange.out.begin(), exchange.out.begin() + 32), padded({0xAB, 0xB6, 0x20}));

  Bytes in(31, 0x00);
  in[1] = 0x80;  // 0x01 in chip bit order
  ASSERT_EQ(exchange.answers->take(in.data(), 4), UsbStatus::Ok);
  ASSERT_EQ(exchange.answers->take(in.data(), 31), UsbStatus::Ok);
  // A reply short of what its packet clocked is cut short; a longer one was never asked.
  EXPECT_EQ(exchange.answers->take(in.data(), 1), UsbStatus::ShortReply);
  EXPECT_EQ(exchange.answers->take(in.data(), 3), UsbStatus::Failed);
  ASSERT_EQ(exchange.answers->take(in.data(), 2), UsbStatus::Ok);
  EXPECT_EQ(exchange.answers->transfersDue(), 0u);
  batch.deliver();
  EXPECT_EQ(reply, (Bytes{0x00, 0x01, 0x00, 0x00}));
}

TEST(Ch341aBatch, StreamBytesFillPacketsAcrossCallsInOneTransaction) {
  Ch341aBatch batch;
  batch.pins({0xB6});
  const std::uint8_t header[] = {0x0B, 0x00, 0x00, 0x00, 0xFF};
  batch.stream(header, nullptr, sizeof header);
  batch.stream(nullptr, nullptr, 8192);
  usb::BulkExchange& exchange = batch.exchange();
  EXPECT_EQ(exchange.answers->transfersDue(), packetsFor(8192 + 5));
  EXPECT_EQ(exchange.outLengths.size(), 1u);
  EXPECT_EQ(exchange.out[33], 0xD0);  // 0x0B reversed
}

// The back end's lines on stderr, as whoever debugs it asks for them, are
// what these tests read; without OSTRAVE_DEBUG there are none
// (ostrave_library_test.cpp), and the program words the reasons itself.
class Ch341aBackendTest : public ::testing::Test {
 protected:
  Ch341aBackendTest() {
    sim_.set(test::SimSetting::debug, "1");
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    useChip(k128K, 0xFF);
  }
  ~Ch341aBackendTest() override {
    sessions_.clear();
    backend_.reset();
  }

  void useChip(std::uint64_t size, std::uint8_t fill) {
    test::writeChipFile(settings_.socket.chipPaths[0], size, fill);
  }
  // The bus, then the back end over it.
  void makeBus() {
    usb_ = std::make_unique<sim::SimCh341aUsb>([this] { return settings_; });
    backend_ = std::make_unique<UsbBackend>(kCh341aProgrammer, *usb_);
  }
  Session& open() {
    if (!backend_) makeBus();
    auto session = backend_->open(0);
    EXPECT_TRUE(session);
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }
  Session& connect() {
    Session& session = open();
    EXPECT_TRUE(session.selfTest());
    EXPECT_TRUE(session.setFlashInfo(5, 0));
    return session;
  }
  Bytes chipBytes(std::uint64_t offset, std::size_t n) {
    return test::readBytes(settings_.socket.chipPaths[0], offset, n);
  }
  static bool program(Session& session, std::uint32_t address, const Bytes& data) {
    int written = 0;
    return session.program(address, data.data(), static_cast<int>(data.size()), written) &&
           written == static_cast<int>(data.size());
  }
  static bool read(Session& session, std::uint32_t address, Bytes& out, int count) {
    out.assign(static_cast<std::size_t>(count), 0xA5);
    int got = 0;
    return session.read(address, out.data(), count, got) && got == count;
  }

  test::TempDir dir_;
  test::SimSettings sim_;
  sim::Ch341aSimSettings settings_;
  std::unique_ptr<sim::SimCh341aUsb> usb_;
  std::unique_ptr<UsbBackend> backend_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

// ---- traffic -------------------------------------------------------------------------

TEST_F(Ch341aBackendTest, OpenSetsUpAsPublishedAndCloseReleasesEverything) {
  makeBus();
  usb_->recordOutTransfers(true);
  ASSERT_TRUE(usb_->kernelDriverBound());
  open();
  ASSERT_GE(usb_->outTransfers().size(), 2u);
  EXPECT_EQ(usb_->outTransfers()[0], (Bytes{0xAA, 0x61, 0x00}));
  EXPECT_EQ(usb_->outTransfers()[1], (Bytes{0xAB, 0xB7, 0x7F, 0x20}));
  EXPECT_FALSE(usb_->kernelDriverBound());

  sessions_.clear();
  EXPECT_EQ(usb_->outTransfers().back(), (Bytes{0xAB, 0xB7, 0x40, 0x20}));
  EXPECT_EQ(usb_->device().directions(), 0);
  EXPECT_FALSE(usb_->interfaceClaimed());
  EXPECT_TRUE(usb_->kernelDriverBound());
}

TEST_F(Ch341aBackendTest, IdentifyingSendsTheJedecReadAsPublished) {
  Session& session = open();
  usb_->recordOutTransfers(true);
  int family = 0;
  int code = 0;
  ASSERT_TRUE(session.getFlashInfo(family, code));
  EXPECT_EQ(code, 0x10);
  Bytes expected = padded({0xAB, 0xB7, 0xB7, 0xB7, 0xB6, 0x20});
  for (std::uint8_t b : {0xA8, 0xF9, 0xFF, 0xFF, 0xFF}) expected.push_back(b);
  ASSERT_FALSE(usb_->outTransfers().empty());
  EXPECT_EQ(usb_->outTransfers()[0], expected);
}

// The read brings the rest of its 64 KiB window along, in full packets.
TEST_F(Ch341aBackendTest, ABlockReadIsOneRoundTripOfFullPackets) {
  useChip(k128K, 0x00);
  test::writeBytes(settings_.socket.chipPaths[0], 0x4000, pattern(kBlock, 2));
  Session& session = connect();
  usb_->resetTraffic();
  Bytes got;
  ASSERT_TRUE(read(session, 0x4000, got, kBlock));
  EXPECT_EQ(got, pattern(kBlock, 2));
  const sim::UsbTraffic& t = usb_->traffic();
  EXPECT_EQ(t.roundTrips, 1u);
  // The read and the check of the chip's id that rides along with it.
  const std::uint64_t window = 0x10000 - 0x4000;
  EXPECT_EQ(t.inTransfers, packetsFor(4) + packetsFor(5 + window));
  EXPECT_EQ(t.outPackets, 2 + packetsFor(4) + packetsFor(5 + window));
}

TEST_F(Ch341aBackendTest, ABlockProgramTakesTwoRoundTripsWhenPagesFinishInTheirStatusReads) {
  Session& session = connect();
  usb_->resetTraffic();
  Bytes image = pattern(kBlock, 7);
  ASSERT_TRUE(program(session, 0x2000, image));
  EXPECT_EQ(chipBytes(0x2000, kBlock), image);
  EXPECT_EQ(usb_->traffic().roundTrips, 2u);  // id and status, then the pages and the read-back
}

// A chip at its datasheet's maximum times, slower than the status reads
// after each page: the pages that met it busy go again, none twice, and
// the status reads grow so that the next block costs fewer round trips.
TEST_F(Ch341aBackendTest, AChipSlowerThanItsStatusReadsStillProgramsEveryPageOnce) {
  settings_.socket.times = sim::ChipTimes::Maximum;
  Session& session = connect();
  Bytes image = pattern(4 * kBlock, 9);
  std::vector<std::uint64_t> roundTrips;
  for (int block = 0; block < 4; ++block) {
    usb_->resetTraffic();
    Bytes part(image.begin() + block * kBlock, image.begin() + (block + 1) * kBlock);
    ASSERT_TRUE(program(session, static_cast<std::uint32_t>(block * kBlock), part)) << block;
    roundTrips.push_back(usb_->traffic().roundTrips);
  }
  EXPECT_EQ(chipBytes(0, image.size()), image);
  ASSERT_NE(usb_->chip(), nullptr);
  EXPECT_EQ(usb_->chip()->pagePrograms(), image.size() / 256);
  EXPECT_EQ(usb_->chip()->reprogrammedPages(), 0u);
  EXPECT_LT(roundTrips.back(), roundTrips.front());
  EXPECT_EQ(roundTrips.back(), 2u);
}

// A CH341A whose SPI engine shifts faster than the clock the link quotes,
// with the buffers of the ideal row: status reads sized by the quoted
// clock end before the chip's maximum page time.
struct FastEngineCase {
  const char* what;
  double speedUp;  // the engine's clock over the quoted one (1: as quoted)
};

class Ch341aFastEngine : public Ch341aBackendTest, public ::testing::WithParamInterface<FastEngineCase> {
 protected:
  // The sessions close (and the link says goodbye over the bus) while the
  // row the board reads its timing from is still there.
  void TearDown() override {
    sessions_.clear();
    backend_.reset();
  }
  sim::ProgrammerTiming row_ = sim::kCh341aIdeal;
};

// A chip at its maximum page time then programs each page in that time
// plus its bytes on the wire, not twice that: a page whose reads ended
// too soon would make the next one go again.
TEST_P(Ch341aFastEngine, AChipAtItsMaximumPageTimeCostsOnePageTimeAPage) {
  sim::ProgrammerTiming& row = row_;
  row.spiHz = usb::ch341a::kQuotedSpiClockHz * GetParam().speedUp;
  settings_.timing = &row;
  settings_.socket.times = sim::ChipTimes::Maximum;
  Session& session = connect();
  constexpr int kBlocks = 8;
  Bytes image = pattern(kBlocks * kBlock, 13);
  const sim::ModelFigures before = usb_->figures();
  for (int block = 0; block < kBlocks; ++block) {
    Bytes part(image.begin() + block * kBlock, image.begin() + (block + 1) * kBlock);
    ASSERT_TRUE(program(session, static_cast<std::uint32_t>(block * kBlock), part)) << block;
  }
  const sim::ModelFigures cost = usb_->figures() - before;
  EXPECT_EQ(chipBytes(0, image.size()), image);
  ASSERT_NE(usb_->chip(), nullptr);
  EXPECT_EQ(usb_->chip()->reprogrammedPages(), 0u);

  const chips::ChipInfo& part = usb_->chip()->part();
  const auto pages = static_cast<sim::Nanos>(image.size() / 256);
  // Each page: its write enable, gate, command and data on SPI, then the
  // chip's whole time; and the read-back of each block.
  const sim::Nanos least = pages * (sim::spiTime(row, 1 + 2 + 4 + 256) +
                                    sim::busyTime(part.timings->pageProgram, sim::ChipTimes::Maximum)) +
                           sim::spiTime(row, image.size());
  EXPECT_GE(cost.elapsed, least);
  EXPECT_LT(cost.elapsed, least + least / 5) << "modelled " << sim::seconds(cost.elapsed) << " s, least "
                                             << sim::seconds(least) << " s";
}

INSTANTIATE_TEST_SUITE_P(Engines, Ch341aFastEngine,
                         ::testing::Values(FastEngineCase{"AsQuoted", 1.0}, FastEngineCase{"AFifthFaster", 1.2},
                                           FastEngineCase{"TwiceAsFast", 2.0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Ch341aBackendTest, PagesOfAllOnesAreLeftAsErasedButStillChecked) {
  Session& session = connect();
  usb_->resetTraffic();
  ASSERT_TRUE(program(session, 0, Bytes(kBlock, 0xFF)));
  EXPECT_EQ(usb_->traffic().roundTrips, 2u);  // id and status, then the read-back only

  Bytes mixed(kBlock, 0xFF);
  std::fill(mixed.begin() + 300, mixed.begin() + 700, 0x3C);  // pages 1 and 2
  ASSERT_TRUE(program(session, kBlock, mixed));
  EXPECT_EQ(chipBytes(kBlock, kBlock), mixed);

  useChip(k128K, 0x00);  // all ones cannot be programmed over zeros
  int written = -1;
  Bytes ones(256, 0xFF);
  EXPECT_FALSE(session.program(0, ones.data(), 256, written));
}

TEST_F(Ch341aBackendTest, ReadsAndProgramsCrossPageBoundariesAnywhere) {
  Session& session = connect();
  Bytes image = pattern(1000, 4);
  ASSERT_TRUE(program(session, 0x1F0, image));  // starts 16 bytes before a page end
  EXPECT_EQ(chipBytes(0x1F0, image.size()), image);
  EXPECT_EQ(chipBytes(0x1EF, 1), Bytes{0xFF});
  EXPECT_EQ(chipBytes(0x1F0 + image.size(), 1), Bytes{0xFF});
  Bytes got;
  ASSERT_TRUE(read(session, 0x1F3, got, 31 * 3 + 1));
  EXPECT_EQ(got, Bytes(image.begin() + 3, image.begin() + 3 + 94));
}

// ---- the timed model through the back end --------------------------------------------

// An erase whose status says it finished is trusted, so InitFlash reads
// nothing back; what this handle then programs into the erased cells needs
// no read-back either, while a handle that did not erase reads back.
TEST_F(Ch341aBackendTest, CellsThisHandleErasedAreProgrammedWithoutReadBack) {
  const std::uint64_t size = 1 << 20;
  useChip(size, 0x00);
  Session& session = connect();
  sim::ModelFigures before = usb_->figures();
  ASSERT_TRUE(session.initFlash());
  // The erase's time in status polls, and no read of the chip.
  sim::ModelFigures erase = usb_->figures() - before;
  auto polls = static_cast<std::uint64_t>(erase.busy / sim::spiByteTime(sim::kCh341aTiming));
  EXPECT_LT(erase.spiBytes, polls + size / 64);
  EXPECT_EQ(chipBytes(0, size), Bytes(size, 0xFF));

  Bytes image = pattern(8 * kBlock, 5);
  before = usb_->figures();
  for (int block = 0; block < 8; ++block) {
    Bytes part(image.begin() + block * kBlock, image.begin() + (block + 1) * kBlock);
    ASSERT_TRUE(program(session, static_cast<std::uint32_t>(block * kBlock), part)) << block;
  }
  std::uint64_t erasedCost = (usb_->figures() - before).spiBytes;
  EXPECT_EQ(chipBytes(0, image.size()), image);
  EXPECT_LT(erasedCost, image.size() * 3 / 2);

  // A second handle did not erase: its program is read back.
  Session& other = connect();
  before = usb_->figures();
  Bytes next = pattern(kBlock, 6);
  ASSERT_TRUE(program(other, 8 * kBlock, next));
  EXPECT_GT((usb_->figures() - before).spiBytes, 2 * next.size());
  // And its write ends what the first handle knew of the erase.
  before = usb_->figures();
  ASSERT_TRUE(program(session, 9 * kBlock, next));
  EXPECT_GT((usb_->figures() - before).spiBytes, 2 * next.size());
}

struct UntakenCase {
  const char* what;
  bool erasedFirst;  // else a lone program, with read-back
};

class Ch341aUntakenBlocks : public Ch341aBackendTest,
                           public ::testing::WithParamInterface<UntakenCase> {};

// Cells locked where the status registers do not show it: the chip takes
// the page programs and does nothing. The call fails and nothing is
// counted as written, with or without a read-back.
TEST_P(Ch341aUntakenBlocks, AreNeverCountedAsWritten) {
  Session& session = connect();
  if (GetParam().erasedFirst) {
    ASSERT_TRUE(session.initFlash());
  }
  settings_.socket.hiddenLock = {0x4000, 0x5000};
  Bytes image = pattern(kBlock, 11);
  ASSERT_TRUE(program(session, 0x2000, image));
  ::testing::internal::CaptureStderr();
  int written = -1;
  EXPECT_FALSE(session.program(0x4000, image.data(), kBlock, written));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, -1);
  EXPECT_NE(said.find("program at 0x004000: the chip did not start at 0x004000"),
            std::string::npos)
      << said;
  EXPECT_EQ(chipBytes(0x4000, 0x1000), Bytes(0x1000, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Chip, Ch341aUntakenBlocks,
                         ::testing::Values(UntakenCase{"AfterThisHandlesErase", true},
                                           UntakenCase{"LoneProgram", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A chip erase the chip ignores never shows busy: only its cells tell
// whether the chip is erased, so they are read.
TEST_F(Ch341aBackendTest, AnEraseTheChipIgnoresIsCheckedCellByCell) {
  settings_.socket.hiddenLock = {0x10000, 0x11000};
  useChip(k128K, 0xFF);
  Session& session = connect();
  sim::ModelFigures before = usb_->figures();
  EXPECT_TRUE(session.initFlash());  // blank already: the whole chip is erased
  EXPECT_GT((usb_->figures() - before).spiBytes, k128K);

  test::writeBytes(settings_.socket.chipPaths[0], 0x10800, Bytes{0x42});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(session.initFlash());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("chip erase incomplete: 0x010800 reads 0x42"), std::string::npos) << said;
}

struct FailFlagCase {
  const char* what;
  std::uint32_t jedec;
};

class Ch341aEraseFailFlags : public Ch341aBackendTest,
                             public ::testing::WithParamInterface<FailFlagCase> {};

// A part with an erase-fail flag tells a failed erase that its status
// cannot; an old failure it still flags does not fail the next erase.
TEST_P(Ch341aEraseFailFlags, FailInitFlashOnlyWhenTheEraseFailed) {
  useChip(16 << 20, 0x00);
  settings_.socket.jedecIds = {GetParam().jedec};
  settings_.socket.failingErase = true;
  Session& session = connect();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(session.initFlash());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("chip erase: the chip reports that the erase failed"), std::string::npos)
      << said;
  settings_.socket.failingErase = false;  // a fresh chip in the socket
  ASSERT_TRUE(session.setFlashInfo(5, 0));
  EXPECT_TRUE(session.initFlash());
  EXPECT_EQ(chipBytes(0, 4096), Bytes(4096, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Parts, Ch341aEraseFailFlags,
                         ::testing::Values(FailFlagCase{"MX25L12835F", 0xC22018},
                                           FailFlagCase{"N25Q128A", 0x20BA18},
                                           FailFlagCase{"S25FL128S", 0x012018}),
                         [](const auto& info) { return std::string(info.param.what); });

// S25FL-S: a page program that fails keeps the part busy with P_ERR up;
// the call fails with where, and the part takes the next program once it
// works again.
TEST_F(Ch341aBackendTest, AFailedSpansionProgramFailsTheCallWithWhere) {
  useChip(16 << 20, 0xFF);
  settings_.socket.jedecIds = {0x012018};  // S25FL128S
  settings_.socket.failingProgram = true;
  Session& session = connect();
  Bytes image = pattern(kBlock, 4);
  int written = -1;
  EXPECT_FALSE(session.program(0x2000, image.data(), kBlock, written));
  EXPECT_EQ(written, -1);
  EXPECT_EQ(session.lastError().code, OSTRAVE_ERROR_VERIFY);
  EXPECT_EQ(session.lastError().text,
            "program at 0x002000: the chip reports that the program at 0x002000 failed");
  settings_.socket.failingProgram = false;  // a fresh chip in the socket
  ASSERT_TRUE(session.setFlashInfo(5, 0));
  EXPECT_TRUE(program(session, 0x2000, image));
  EXPECT_EQ(chipBytes(0x2000, kBlock), image);
}

// The self-test asks what the public drivers rely on; the version request
// comes after, and a clone that stalls it still passes.
TEST_F(Ch341aBackendTest, SelfTestNeedsTheDescriptorAndTheSpiEngineNotTheVersion) {
  for (bool stalls : {false, true}) {
    settings_.stallsVersion = stalls;
    makeBus();
    Session& session = open();
    usb_->resetTraffic();
    usb_->recordOutTransfers(true);
    EXPECT_TRUE(session.selfTest()) << stalls;
    EXPECT_EQ(usb_->traffic().controlTransfers, 2u);  // the descriptor, then the version
    // One status read: the pin packet, then 05h and a byte to clock in.
    Bytes statusRead = padded({0xAB, 0xB7, 0xB7, 0xB7, 0xB6, 0x20});
    for (std::uint8_t b : {0xA8, 0xA0, 0xFF}) statusRead.push_back(b);
    EXPECT_EQ(usb_->outTransfers(), std::vector<Bytes>{statusRead});
    sessions_.clear();
  }
}

// ---- large chips and several devices ---------------------------------------------------

// A chip in 4-byte mode after Close would take the next program's three
// address bytes as four.
TEST_F(Ch341aBackendTest, CloseLeavesFourByteModeAndAFreshCallEntersItAgain) {
  useChip(32 << 20, 0xFF);
  settings_.socket.jedecIds = {0xEF4019};  // W25Q256: the mode, not native commands
  Session& session = connect();
  Bytes image = pattern(256, 8);
  ASSERT_TRUE(program(session, (16 << 20) + 0x300, image));
  ASSERT_NE(usb_->chip(), nullptr);
  EXPECT_TRUE(usb_->chip()->inFourByteMode());
  EXPECT_EQ(chipBytes((16 << 20) + 0x300, 256), image);
  EXPECT_EQ(chipBytes(0x300, 1), Bytes{0xFF});
  session.close();
  EXPECT_FALSE(usb_->chip()->inFourByteMode());
  Bytes got;
  ASSERT_TRUE(read(session, (16 << 20) + 0x300, got, 256));
  EXPECT_EQ(got, image);
}

TEST_F(Ch341aBackendTest, EveryAttachedCh341aIsCountedAndOpenedByItsIndex) {
  std::string second = dir_.file("second.bin");
  test::writeChipFile(second, 1 << 20, 0xFF);
  settings_.socket.chipPaths.push_back(second);
  makeBus();
  EXPECT_EQ(backend_->count(), 2);
  auto first = backend_->open(0);
  auto other = backend_->open(1);
  ASSERT_TRUE(first && other);
  EXPECT_EQ(backend_->open(2), nullptr);
  EXPECT_NE(backend_->deviceLock(0), backend_->deviceLock(1));
  ASSERT_TRUE(other->selfTest());
  int family = 0;
  int code = 0;
  ASSERT_TRUE(first->getFlashInfo(family, code));
  EXPECT_EQ(code, 16);
  ASSERT_TRUE(other->getFlashInfo(family, code));
  EXPECT_EQ(code, 19);
  ASSERT_TRUE(program(*other, 0x10, Bytes(4, 0x42)));
  EXPECT_EQ(test::readBytes(second, 0x10, 4), Bytes(4, 0x42));
  EXPECT_EQ(chipBytes(0x10, 4), Bytes(4, 0xFF));
  EXPECT_TRUE(usb_->interfaceClaimed(0));
  EXPECT_TRUE(usb_->interfaceClaimed(1));
  other.reset();
  EXPECT_FALSE(usb_->interfaceClaimed(1));
  EXPECT_TRUE(usb_->interfaceClaimed(0));
}

// ---- what the user is told -----------------------------------------------------------

struct RefusalCase {
  const char* what;
  std::uint8_t status;
  bool erase;  // else a program at `address`
  std::uint32_t address;
  const char* said;
};

class Ch341aRefusals : public Ch341aBackendTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Ch341aRefusals, FailWithTheReasonOnStderr) {
  const RefusalCase& c = GetParam();
  useChip(k128K, c.status == 0 ? 0x0F : 0x5A);
  settings_.socket.chipStatus = c.status;
  Session& session = connect();
  Bytes before = chipBytes(0, k128K);
  ::testing::internal::CaptureStderr();
  int written = -1;
  Bytes data(256, 0x00);
  data[0] = 0xF0;
  bool ok = c.erase ? session.initFlash() : session.program(c.address, data.data(), 256, written);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  EXPECT_NE(session.lastError().text.find(c.said), std::string::npos) << session.lastError().text;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  if (c.erase) {
    EXPECT_EQ(chipBytes(0, k128K), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chip, Ch341aRefusals,
    ::testing::Values(
        RefusalCase{"EraseOfAWhollyProtectedChip", 0x1C, true, 0,
                    "chip erase refused: block protection is on "
                    "(status register 0x1C, 0x000000-0x01FFFF protected): clear protection first"},
        RefusalCase{"EraseOfAPartlyProtectedChip", 0x04, true, 0, "0x010000-0x01FFFF protected"},
        RefusalCase{"ProgramInTheProtectedTop", 0x04, false, 0x10000,
                    "program at 0x010000 refused: block protection is on"},
        RefusalCase{"ProgramOverUnerasedCells", 0x00, false, 0x300,
                    "program at 0x000300 failed: the chip holds 0x00 where 0xF0 was written"}),
    [](const auto& info) { return std::string(info.param.what); });

// The chip is identified once a connect; a chip pulled since must fail a
// read or program, never pass off an empty socket's ones as data.
TEST_F(Ch341aBackendTest, AChipPulledAfterDetectionFailsReadAndProgram) {
  Session& session = connect();
  std::string chip = settings_.socket.chipPaths[0];
  for (bool programming : {false, true}) {
    settings_.socket.chipPaths[0] = dir_.file("absent.bin");
    ::testing::internal::CaptureStderr();
    Bytes got;
    EXPECT_FALSE(programming ? program(session, 0, Bytes(16, 0xFF)) : read(session, 0, got, 64));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no longer answers as the one detected (JEDEC id EF3011, now FFFFFF)"),
              std::string::npos)
        << said;
    settings_.socket.chipPaths[0] = chip;
    EXPECT_TRUE(session.setFlashInfo(5, 0));
  }
  Bytes got;
  EXPECT_TRUE(read(session, 0, got, 64));
}

TEST_F(Ch341aBackendTest, NotFoundIsSaidOnceUntilTheFindingChanges) {
  makeBus();
  settings_.socket.plugged = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(backend_->count(), 0);
  EXPECT_EQ(backend_->count(), 0);
  EXPECT_EQ(backend_->open(0), nullptr);
  settings_.socket.plugged = true;
  EXPECT_EQ(backend_->count(), 1);
  settings_.socket.plugged = false;
  EXPECT_EQ(backend_->count(), 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line = "libostrave: ch341a: no CH341A programmer found (USB id 1a86:5512)\n";
  EXPECT_EQ(said, line + line);
}

TEST_F(Ch341aBackendTest, SessionsOpenAtOnceShareOneClaimOfTheDevice) {
  Session& first = connect();
  Session& second = connect();
  Bytes got;
  EXPECT_TRUE(program(first, 0, Bytes(64, 0x11)));
  EXPECT_TRUE(read(second, 0, got, 64));
  EXPECT_EQ(got, Bytes(64, 0x11));
  sessions_.erase(sessions_.begin());
  EXPECT_TRUE(usb_->interfaceClaimed());
  EXPECT_TRUE(read(second, 0, got, 64));
  sessions_.clear();
  EXPECT_FALSE(usb_->interfaceClaimed());
}

TEST_F(Ch341aBackendTest, AfterAnUnplugTheNextOpenGetsAFreshLink) {
  Session& old = connect();
  settings_.socket.plugged = false;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(old.selfTest());
  EXPECT_FALSE(old.selfTest());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("gone"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

  settings_.socket.plugged = true;
  EXPECT_FALSE(old.selfTest());
  Session& fresh = connect();
  Bytes got;
  EXPECT_TRUE(read(fresh, 0, got, 16));
}

// A seam over the simulated device whose chosen exchange goes out but
// times out before its replies are read, as a slow host would see it: the
// replies then wait in the device for whoever reads next.
class LateRepliesUsb final : public usb::UsbAccess {
 public:
  explicit LateRepliesUsb(usb::UsbAccess& inner) : inner_(inner) {}
  int count(usb::UsbId id) override { return inner_.count(id); }
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index,
                                       usb::UsbStatus& status) override {
    auto handle = inner_.open(id, index, status);
    if (!handle) return nullptr;
    return std::make_unique<Handle>(std::move(handle), *this);
  }
  int timeOutExchange = 0;  // counts down; the exchange that brings it to 0 times out

 private:
  class Handle final : public usb::UsbHandle {
   public:
    Handle(std::unique_ptr<usb::UsbHandle> inner, LateRepliesUsb& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    usb::UsbStatus claimInterface(int n) override { return inner_->claimInterface(n); }
    usb::UsbStatus deviceDescriptor(usb::UsbId& id, std::chrono::milliseconds t) override {
      return inner_->deviceDescriptor(id, t);
    }
    usb::UsbStatus controlIn(std::uint8_t t, std::uint8_t r, std::uint16_t v, std::uint16_t i,
                             std::uint8_t* d, std::size_t n, std::size_t& got,
                             std::chrono::milliseconds timeout) override {
      return inner_->controlIn(t, r, v, i, d, n, got, timeout);
    }
    usb::UsbStatus bulkWrite(std::uint8_t e, const std::uint8_t* d, std::size_t n,
                             std::chrono::milliseconds timeout) override {
      return inner_->bulkWrite(e, d, n, timeout);
    }
    usb::UsbStatus bulkRead(std::uint8_t e, std::uint8_t* d, std::size_t n, std::size_t& got,
                            std::chrono::milliseconds timeout) override {
      return inner_->bulkRead(e, d, n, got, timeout);
    }
    usb::UsbStatus exchange(usb::BulkExchange& x, std::chrono::milliseconds timeout) override {
      if (owner_.timeOutExchange == 0 || --owner_.timeOutExchange > 0) {
        return inner_->exchange(x, timeout);
      }
      std::size_t at = 0;
      for (std::size_t length : x.outLengths) {
        inner_->bulkWrite(x.outEndpoint, x.out.data() + at, length, timeout);
        at += length;
      }
      return usb::UsbStatus::Timeout;
    }

   private:
    std::unique_ptr<usb::UsbHandle> inner_;
    LateRepliesUsb& owner_;
  };

  usb::UsbAccess& inner_;
};

TEST_F(Ch341aBackendTest, RepliesLeftByATimeOutCannotPassForTheNextAnswer) {
  useChip(k128K, 0x00);
  test::writeBytes(settings_.socket.chipPaths[0], 0, pattern(kBlock, 3));
  makeBus();
  LateRepliesUsb late(*usb_);
  backend_ = std::make_unique<UsbBackend>(kCh341aProgrammer, late);
  Session& session = connect();
  Bytes got;
  ASSERT_TRUE(read(session, 0, got, kBlock));

  late.timeOutExchange = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read(session, 0x10000, got, kBlock));  // past what the first read brought
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("time-out"), std::string::npos) << said;

  ASSERT_TRUE(read(session, 0, got, kBlock));
  EXPECT_EQ(got, pattern(kBlock, 3));
}

}  // namespace
}  // namespace brevix::ostrave
