// The FT232H back end over the simulated MPSSE channel: the command stream
// it sends and how it takes the IN packets (status bytes dropped, packets
// of any length, nothing more than asked), the set-up AN_135 describes and
// the pins it leaves, chip select around every transaction, how few round
// trips a block costs, the clock, the channel of a two-channel chip, and
// auto's order with all three kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ostrave/auto_backend.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/ft232h_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/ft232h_usb_sim.h"
#include "devices/usb/ft232h_protocol.h"
#include "tests/devices/chip_files.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ft232h = usb::ft232h;
using test::pattern;
using usb::UsbStatus;

// The size of the chip file, sixteen blocks of kBlock.
constexpr std::uint64_t k128K = 128 * 1024;
constexpr int kBlock = 8192;

// ---- the command stream ------------------------------------------------------------

TEST(Ft232hBatch, ATransactionIsChipSelectShiftsAndChipSelectWithASendImmediateAtTheEnd) {
  // Pins down the exact bytes of one flash read, so a change to the order or form of the commands
  // shows here first.
  Ft232hBatch batch(ft232h::kChannelA);
  const std::uint8_t command[] = {0x0B, 0x01, 0x02, 0x03, 0xFF};
  Bytes into(1000, 0xA5);
  batch.chipSelect(true);
  batch.write(command, sizeof command);
  batch.read(into.data(), into.size());
  batch.chipSelect(false);
  usb::BulkExchange& exchange = batch.exchange();
  // Shift lengths go low byte first and one less than the count: the 5 command bytes as 4, 0 and
  // the 1000 bytes read as 0xE7, 0x03, which is 999.
  const Bytes expected{0x80, 0x00, 0x0B, 0x11, 4, 0, 0x0B, 0x01, 0x02, 0x03, 0xFF, 0x20, 0xE7,
                       0x03, 0x80, 0x08, 0x0B, 0x87};
  EXPECT_EQ(exchange.out, expected);
  EXPECT_EQ(exchange.outLengths, std::vector<std::size_t>{expected.size()});
  EXPECT_EQ(exchange.outEndpoint, ft232h::kChannelA.bulkOut);
  EXPECT_EQ(exchange.inEndpoint, ft232h::kChannelA.bulkIn);
  // The device sends whole packets, so a buffer of whole packets cannot be overrun by the last
  // one.
  EXPECT_EQ(exchange.inBuffer % ft232h::kPacketSize, 0u);
  EXPECT_EQ(exchange.answers->transfersDue(), 1u);
  // 5 bytes written and 1000 read; the command bytes and the chip select do not count.
  EXPECT_EQ(batch.spiBytes(), 1005u);
  EXPECT_EQ(&batch.exchange(), &exchange) << "closing twice adds nothing";
  EXPECT_EQ(exchange.out.size(), expected.size());
}

TEST(Ft232hBatch, LongShiftsGoInCommandsOf64KiBAndTheStreamInTransfersOf16KiB) {
  Ft232hBatch batch(ft232h::kChannelB);
  Bytes data(70000, 0x5A);
  batch.write(data.data(), data.size());
  usb::BulkExchange& exchange = batch.exchange();
  // Two commands of 3 bytes each go before their data: 65536 bytes after the first and 4464 after
  // the second, 70006 in all.
  ASSERT_EQ(exchange.out.size(), 3 + 65536 + 3 + (70000 - 65536));
  // 0xFF, 0xFF is 65535, the most a length can say, and stands for 65536 bytes. The second command
  // has 0x6F, 0x11, which is 4463, for the 4464 left.
  EXPECT_EQ(Bytes(exchange.out.begin(), exchange.out.begin() + 3), (Bytes{0x11, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(exchange.out.begin() + 3 + 65536, exchange.out.begin() + 6 + 65536),
            (Bytes{0x11, 0x6F, 0x11}));
  std::size_t total = 0;
  // The cuts between transfers need not fall between commands; what counts is that each piece
  // keeps the limit and that together they make up the whole stream.
  for (std::size_t length : exchange.outLengths) {
    EXPECT_LE(length, 16u * 1024u);
    total += length;
  }
  EXPECT_EQ(total, exchange.out.size());
  EXPECT_EQ(exchange.out.back(), 0x5A) << "nothing to answer: no send-immediate";
  EXPECT_EQ(exchange.answers->transfersDue(), 0u);
  EXPECT_EQ(exchange.outEndpoint, ft232h::kChannelB.bulkOut);
}

// Data that would end a packet exactly get one more byte, a read of the
// pins, so that a short packet ends the IN transfer without waiting for
// the latency timer.
TEST(Ft232hBatch, DataThatFillTheirLastPacketGetAPinReadAfterThem) {
  // 510 and 1020 fill their last packet, 509 falls one short and 1021 begins a third packet with
  // one byte.
  for (std::size_t n : {509u, 510u, 1020u, 1021u}) {
    SCOPED_TRACE(n);
    Ft232hBatch batch(ft232h::kChannelA);
    Bytes into(n);
    batch.read(into.data(), n);
    usb::BulkExchange& exchange = batch.exchange();
    const bool padded = n % ft232h::kPacketData == 0;
    Bytes tail(exchange.out.end() - (padded ? 2 : 1), exchange.out.end());
    EXPECT_EQ(tail, padded ? (Bytes{0x81, 0x87}) : (Bytes{0x87}));
    // With the pin read, 510 bytes become 511 and arrive as packets of 510 and 1, the second one
    // short.
    std::size_t data = n + (padded ? 1 : 0);
    Bytes in;
    // Builds the answer as the channel sends it: two status bytes before each packet's share of
    // the data.
    for (std::size_t at = 0; at < data; at += ft232h::kPacketData) {
      in.insert(in.end(), {ft232h::kModemStatusIdle, ft232h::kLineStatusIdle});
      in.resize(in.size() + std::min(ft232h::kPacketData, data - at), 0x42);
    }
    ASSERT_EQ(exchange.answers->take(in.data(), in.size()), UsbStatus::Ok);
    EXPECT_EQ(exchange.answers->transfersDue(), 0u);
    EXPECT_TRUE(batch.deliver());
    // The extra byte, where there is one, must not reach the caller's buffer.
    EXPECT_EQ(into, Bytes(n, 0x42));
  }
}

// Each value depends on its place in the whole read: packet(100, 410) begins with 100 * 3 + 1 =
// 301, cut to 45. Pieces split in different ways therefore join to the same bytes, and a lost or
// repeated byte shows. With n = 0 just the status bytes remain.
Bytes packet(std::size_t from, std::size_t n) {
  Bytes p{ft232h::kModemStatusIdle, ft232h::kLineStatusIdle};
  for (std::size_t i = 0; i < n; ++i) p.push_back(static_cast<std::uint8_t>((from + i) * 3 + 1));
  return p;
}

// Puts several packets into one IN transfer; the status bytes of each stay in the middle of the
// data.
Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each entry of transfers is one IN transfer as the host receives it, and status is what taking
// the last of them must return.
struct AnswerCase {
  const char* what;
  std::vector<Bytes> transfers;
  UsbStatus status;
};

class Ft232hAnswers : public ::testing::TestWithParam<AnswerCase> {};

// A read of 1200 bytes as the device may bring them: the packets as they
// fill, the latency timer's status-only and short packets, or a wrong answer.
TEST_P(Ft232hAnswers, LoseTheirStatusBytesAndOnlyWrongOnesFail) {
  Ft232hBatch batch(ft232h::kChannelA);
  Bytes into(1200, 0xA5);
  batch.read(into.data(), into.size());
  usb::BulkExchange& exchange = batch.exchange();
  const AnswerCase& c = GetParam();
  UsbStatus status = UsbStatus::Ok;
  for (const Bytes& t : c.transfers) {
    ASSERT_LE(t.size(), exchange.inBuffer);
    status = exchange.answers->take(t.data(), t.size());
    // A failed answer ends the exchange, so later transfers are not offered.
    if (status != UsbStatus::Ok) break;
  }
  EXPECT_EQ(status, c.status);
  if (status != UsbStatus::Ok) {
    batch.deliverNothing();
    // The buffer began as 0xA5, so this shows that a failed read overwrites all of it and leaves
    // no half-taken answer behind.
    EXPECT_EQ(into, Bytes(1200, 0xFF));
    return;
  }
  EXPECT_EQ(exchange.answers->transfersDue(), 0u);
  ASSERT_TRUE(batch.deliver());
  // packet() sets no limit on n, so one oversized packet gives the expected bytes; its two status
  // bytes are skipped below.
  Bytes expected = joined({packet(0, 1200)});
  EXPECT_EQ(into, Bytes(expected.begin() + 2, expected.end()));
}

// The good cases bring 1200 bytes in different cuts: 510 + 510 + 180, or 100 + 410 + 510 + 100 +
// 80 with status-only packets between them. 181 in place of 180 is one byte too many, and a lone
// byte is too short to hold the two status bytes.
INSTANTIATE_TEST_SUITE_P(
    Packets, Ft232hAnswers,
    ::testing::Values(
        AnswerCase{"one_transfer", {joined({packet(0, 510), packet(510, 510), packet(1020, 180)})},
                   UsbStatus::Ok},
        AnswerCase{"a_packet_a_transfer", {packet(0, 510), packet(510, 510), packet(1020, 180)},
                   UsbStatus::Ok},
        AnswerCase{"status_only_and_short_packets",
                   {packet(0, 0), packet(0, 100), packet(100, 0), packet(100, 410),
                    joined({packet(510, 510), packet(1020, 100)}), packet(1120, 80)},
                   UsbStatus::Ok},
        AnswerCase{"more_than_asked", {joined({packet(0, 510), packet(510, 510), packet(1020, 181)})},
                   UsbStatus::Failed},
        AnswerCase{"a_packet_without_its_status_bytes", {packet(0, 510), Bytes{0x32}},
                   UsbStatus::ShortReply}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the back end over the simulated channel ----------------------------------------

class Ft232hBackendTest : public ::testing::Test {
 protected:
  // The chip starts as all 0xFF, like erased flash, so tests can program it without an erase.
  Ft232hBackendTest() {
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    test::writeChipFile(settings_.socket.chipPaths[0], k128K, 0xFF);
  }
  ~Ft232hBackendTest() override {
    // Sessions go before the back end that opened them. The environment is cleared as well, or a
    // test's clock or channel would carry over to the next one.
    sessions_.clear();
    backend_.reset();
    ::unsetenv("OSTRAVE_FT232H_CLOCK");
    ::unsetenv("OSTRAVE_FT232H_INTERFACE");
  }

  // The simulated bus gets its settings through a function that returns settings_, so a test can
  // unplug the adapter later by changing the fixture's member.
  void makeBus() {
    usb_ = std::make_unique<sim::SimFt232hUsb>([this] { return settings_; });
    backend_ = std::make_unique<UsbBackend>(kFt232hProgrammer, *usb_);
  }
  // Builds the bus on first use, which lets a test change settings or the environment before that.
  // The sessions are held by pointer, so a returned reference stays good when another one is
  // opened.
  Session& open() {
    if (!backend_) makeBus();
    auto session = backend_->open(0);
    EXPECT_TRUE(session);
    // A reference has to be returned, so a missing session must end the test here.
    if (!session) throw std::runtime_error("no session");
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }
  // A session ready for reads and programming: opened, self-tested and told its flash type.
  Session& connect() {
    Session& session = open();
    EXPECT_TRUE(session.selfTest());
    EXPECT_TRUE(session.setFlashInfo(5, 0));
    return session;
  }
  // A call that reports success but wrote fewer bytes counts as a failure.
  static bool program(Session& session, std::uint32_t address, const Bytes& data) {
    int written = 0;
    return session.program(address, data.data(), static_cast<int>(data.size()), written) &&
           written == static_cast<int>(data.size());
  }
  static bool read(Session& session, std::uint32_t address, Bytes& out, int count) {
    // Filled with a value other than 0xFF, so bytes the read left alone do not pass for erased
    // flash.
    out.assign(static_cast<std::size_t>(count), 0xA5);
    int got = 0;
    return session.read(address, out.data(), count, got) && got == count;
  }
  // Reads the chip's file without going through a session, so that errors in programming and
  // reading cannot cancel each other out.
  Bytes chipBytes(std::uint64_t offset, std::size_t n) {
    return test::readBytes(settings_.socket.chipPaths[0], offset, n);
  }

  test::TempDir dir_;
  sim::Ft232hSimSettings settings_;
  std::unique_ptr<sim::SimFt232hUsb> usb_;
  std::unique_ptr<UsbBackend> backend_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

TEST_F(Ft232hBackendTest, OpenSetsTheChannelUpForMode0At15MHzAndCloseLetsThePinsGo) {
  makeBus();
  // Makes sure a kernel driver is there at the start; otherwise the checks on it below would prove
  // nothing.
  ASSERT_TRUE(usb_->kernelDriverBound());
  open();
  const sim::MpsseSetup& set = usb_->device().setup();
  EXPECT_TRUE(set.mpsse);
  EXPECT_EQ(set.latencyMs, 1);
  EXPECT_FALSE(set.divideBy5);
  EXPECT_FALSE(set.adaptive);
  EXPECT_FALSE(set.threePhase);
  EXPECT_FALSE(set.loopback);
  // With the divide-by-5 off, the clock is 60 MHz / (2 * (divisor + 1)), so divisor 1 gives 15
  // MHz.
  EXPECT_EQ(set.divisor, 1);
  EXPECT_DOUBLE_EQ(usb_->spiHz(), 15e6);
  EXPECT_EQ(set.lowValue, ft232h::kPinsIdle);
  EXPECT_EQ(set.lowDirection, ft232h::kPinsOut);
  EXPECT_EQ(usb_->device().badCommands(), 1u) << "the set-up's one bogus command";
  EXPECT_FALSE(usb_->kernelDriverBound());

  // Destroying the session is what closes the channel: the pins, the interface and the kernel
  // driver must all be given back.
  sessions_.clear();
  EXPECT_EQ(usb_->device().setup().lowDirection, 0u) << "every pin an input again";
  EXPECT_FALSE(usb_->device().chipSelected());
  EXPECT_FALSE(usb_->interfaceClaimed());
  EXPECT_TRUE(usb_->kernelDriverBound());
}

// Every shift ran with chip select low; no command went astray.
TEST_F(Ft232hBackendTest, EveryTransactionReachesTheChipAndTheStreamStaysInStep) {
  makeBus();
  Session& session = connect();
  ASSERT_TRUE(session.initFlash());
  ASSERT_TRUE(program(session, 0, pattern(kBlock, 3)));
  Bytes back;
  ASSERT_TRUE(read(session, 0, back, kBlock));
  EXPECT_EQ(back, pattern(kBlock, 3));
  // Compared with the chip file too, since a read that matches the write could still hide a shared
  // mistake.
  EXPECT_EQ(chipBytes(0, kBlock), pattern(kBlock, 3));
  EXPECT_EQ(usb_->device().clockedUnselected(), 0u);
  // The one from the set-up; a second would mean that data had been taken for commands.
  EXPECT_EQ(usb_->device().badCommands(), 1u);
  // Bytes or packets left in the channel would come out as the start of the next answer.
  EXPECT_EQ(usb_->device().heldBytes(), 0u);
  EXPECT_EQ(usb_->device().pendingPackets(), 0u);
  EXPECT_FALSE(usb_->device().chipSelected());
}

// A block of 32 pages with their write enables and polls goes in one
// exchange, and so does an 8 KiB read.
TEST_F(Ft232hBackendTest, ABlockCostsOneRoundTripWhetherProgrammedOrRead) {
  makeBus();
  Session& session = connect();
  ASSERT_TRUE(session.initFlash());
  // Leaves the round trips of opening and initFlash out of the count.
  usb_->resetTraffic();
  ASSERT_TRUE(program(session, 0, pattern(kBlock, 9)));
  EXPECT_LE(usb_->traffic().roundTrips, 2u);  // the chip check, then the pages
  usb_->resetTraffic();
  Bytes back;
  ASSERT_TRUE(read(session, 0, back, kBlock));
  EXPECT_EQ(usb_->traffic().roundTrips, 1u);
  EXPECT_EQ(back, pattern(kBlock, 9));
}

TEST_F(Ft232hBackendTest, TheClockFollowsTheSettingAndACallerPerProgrammer) {
  ::setenv("OSTRAVE_FT232H_CLOCK", "30", 1);
  makeBus();
  Session& session = connect();
  // 60 MHz / (2 * (0 + 1)) is 30 MHz, the fastest the divisor allows.
  EXPECT_EQ(usb_->device().setup().divisor, 0);
  ProgrammerReport report;
  ASSERT_TRUE(session.programmer(report));
  EXPECT_EQ(report.spiKhz, 30000u);
  EXPECT_EQ(report.name, "FT232H");
  EXPECT_EQ(report.backend, "ft232h");
  EXPECT_EQ(report.usbProduct, ft232h::kFt232hProductId);
  EXPECT_NE(report.flags & OSTRAVE_PROGRAMMER_CLOCK_SET, 0u);
  // The clock set is the fastest one not above what was asked: 14999 just misses 15000 and drops
  // to 10000, and 4000 gives 30000 / 8 = 3750 with divisor 7. Outside the range it is held to the
  // ends, so 60000 becomes 30000 and 1 becomes 1000.
  struct {
    int asked;
    int set;
    int divisor;
  } cases[] = {{60000, 30000, 0}, {14999, 10000, 2}, {6000, 6000, 4}, {4000, 3750, 7},
               {1, 1000, 29},     {15000, 15000, 1}};
  for (const auto& c : cases) {
    int set = 0;
    ASSERT_TRUE(session.setSpiClock(c.asked, set)) << c.asked;
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(usb_->device().setup().divisor, c.divisor);
    EXPECT_DOUBLE_EQ(usb_->spiHz(), ft232h::clockHz(c.divisor));
    Bytes back;
    // A read after each change shows that the command stream is still in step at the new clock.
    EXPECT_TRUE(read(session, 0, back, 512));
  }
  // An unknown setting counts as 15 MHz.
  sessions_.clear();
  ::setenv("OSTRAVE_FT232H_CLOCK", "12", 1);
  // The back end is the same one as before, so the setting is read again for each open.
  open();
  EXPECT_EQ(usb_->device().setup().divisor, 1);
}

// One adapter model, the channel its chip is wired to and the setting used. The name goes
// unchecked where works is false, hence the empty string there.
struct ChannelCase {
  const char* what;
  sim::Ft232hModel model;
  bool wiredB;
  const char* setting;  // OSTRAVE_FT232H_INTERFACE
  bool works;
  const char* name;
};

// The fixture already derives from Test, so just the parameter interface is added.
class Ft232hChannels : public Ft232hBackendTest, public ::testing::WithParamInterface<ChannelCase> {};

// The chip on one channel: the back end reaches it on the channel the
// setting names (an FT232H has only A); the other channel is not wired.
TEST_P(Ft232hChannels, AreTakenAsTheSettingSays) {
  const ChannelCase& c = GetParam();
  settings_.model = c.model;
  settings_.channelB = c.wiredB;
  // A null leaves the variable unset, to try the default channel. The fixture's destructor clears
  // it again.
  if (c.setting != nullptr) ::setenv("OSTRAVE_FT232H_INTERFACE", c.setting, 1);
  makeBus();
  // The adapter is counted whether or not its chip can be reached; a wrong channel shows only when
  // it is opened.
  EXPECT_EQ(backend_->count(), 1);
  std::unique_ptr<Session> session = backend_->open(0);
  ASSERT_EQ(session != nullptr, c.works);
  if (!session) return;
  EXPECT_TRUE(session->selfTest());
  ASSERT_TRUE(session->setFlashInfo(5, 0));
  ProgrammerReport report;
  ASSERT_TRUE(session->programmer(report));
  EXPECT_EQ(report.name, c.name);
  Bytes back(256);
  int got = 0;
  EXPECT_TRUE(session->read(0, back.data(), 256, got));
}

// An FT232H works though B was asked for, and the unknown setting "x" falls back to A. No setting
// means A as well, so a chip wired to B is then not found and the open must fail.
INSTANTIATE_TEST_SUITE_P(
    Channels, Ft232hChannels,
    ::testing::Values(
        ChannelCase{"ft232h", sim::Ft232hModel::Ft232h, false, nullptr, true, "FT232H"},
        ChannelCase{"ft232h_b_asked", sim::Ft232hModel::Ft232h, false, "B", true, "FT232H"},
        ChannelCase{"ft2232h_a", sim::Ft232hModel::Ft2232h, false, "A", true, "FT2232H"},
        ChannelCase{"ft2232h_b", sim::Ft232hModel::Ft2232h, true, "B", true, "FT2232H"},
        ChannelCase{"ft2232h_b_wired_a_asked", sim::Ft232hModel::Ft2232h, true, nullptr, false, ""},
        ChannelCase{"ft4232h_a", sim::Ft232hModel::Ft4232h, false, "x", true, "FT4232H"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Ft232hBackendTest, AnUnpluggedAdapterFailsItsCallsAndOpensAgainWhenBack) {
  makeBus();
  Session& session = connect();
  // Takes effect at once, under a session that is already open.
  settings_.socket.plugged = false;
  Bytes back;
  EXPECT_FALSE(read(session, 0, back, 256));
  EXPECT_EQ(session.lastError().code, OSTRAVE_ERROR_DEVICE);
  int set = 0;
  EXPECT_FALSE(session.setSpiClock(30000, set));
  EXPECT_EQ(backend_->count(), 0);
  EXPECT_EQ(backend_->open(0), nullptr);
  settings_.socket.plugged = true;
  // The failed session is still held in sessions_, so the adapter must open again even before that
  // one is destroyed.
  Session& again = connect();
  EXPECT_TRUE(read(again, 0, back, 256));
}

// A seam whose chosen exchange goes out but times out before its answers
// are read: they then wait in the channel for whoever reads next.
class LateAnswersUsb final : public usb::UsbAccess {
 public:
  // Keeps just a reference, so the inner access has to outlive this object.
  explicit LateAnswersUsb(usb::UsbAccess& inner) : inner_(inner) {}
  int count(usb::UsbId id) override { return inner_.count(id); }
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index, UsbStatus& status) override {
    auto handle = inner_.open(id, index, status);
    // A failed open stays null, with the status the inner access gave.
    return handle ? std::make_unique<Handle>(std::move(handle), *this) : nullptr;
  }
  int timeOutExchange = 0;  // counts down; the exchange that brings it to 0 times out

 private:
  // Passes its calls straight to the inner handle, apart from exchange(), which can be made to
  // time out.
  class Handle final : public usb::UsbHandle {
   public:
    Handle(std::unique_ptr<usb::UsbHandle> inner, LateAnswersUsb& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    UsbStatus claimInterface(int n) override { return inner_->claimInterface(n); }
    UsbStatus deviceDescriptor(usb::UsbId& id, std::chrono::milliseconds t) override {
      return inner_->deviceDescriptor(id, t);
    }
    UsbStatus controlIn(std::uint8_t t, std::uint8_t r, std::uint16_t v, std::uint16_t i,
                        std::uint8_t* d, std::size_t n, std::size_t& got,
                        std::chrono::milliseconds timeout) override {
      return inner_->controlIn(t, r, v, i, d, n, got, timeout);
    }
    UsbStatus controlOut(std::uint8_t t, std::uint8_t r, std::uint16_t v, std::uint16_t i,
                         const std::uint8_t* d, std::size_t n,
                         std::chrono::milliseconds timeout) override {
      return inner_->controlOut(t, r, v, i, d, n, timeout);
    }
    UsbStatus bulkWrite(std::uint8_t e, const std::uint8_t* d, std::size_t n,
                        std::chrono::milliseconds timeout) override {
      return inner_->bulkWrite(e, d, n, timeout);
    }
    UsbStatus bulkRead(std::uint8_t e, std::uint8_t* d, std::size_t n, std::size_t& got,
                       std::chrono::milliseconds timeout) override {
      return inner_->bulkRead(e, d, n, got, timeout);
    }
    UsbStatus exchange(usb::BulkExchange& x, std::chrono::milliseconds timeout) override {
      // At 0 the count is off and exchanges pass through. Set to 1, the very next one times out;
      // set to 2, the first lowers it to 1 and passes, and the second times out. After that it is
      // off again.
      if (owner_.timeOutExchange == 0 || --owner_.timeOutExchange > 0) {
        return inner_->exchange(x, timeout);
      }
      // The commands do reach the device, which works out its answers, but nobody reads them.
      inner_->bulkWrite(x.outEndpoint, x.out.data(), x.out.size(), timeout);
      return UsbStatus::Timeout;
    }
    bool simulated() const override { return true; }

   private:
    std::unique_ptr<usb::UsbHandle> inner_;
    LateAnswersUsb& owner_;
  };

  usb::UsbAccess& inner_;
};

// The answers of an exchange that timed out never pass for the next one's:
// the channel is purged and set up afresh first.
TEST_F(Ft232hBackendTest, AnswersLeftByATimedOutExchangeNeverPassForTheNext) {
  const Bytes image = pattern(2 * kBlock, 4);
  test::writeBytes(settings_.socket.chipPaths[0], 0, image);
  // Built by hand instead of by makeBus(), because the back end has to talk to the wrapper and not
  // to the simulator directly.
  usb_ = std::make_unique<sim::SimFt232hUsb>([this] { return settings_; });
  LateAnswersUsb late(*usb_);
  backend_ = std::make_unique<UsbBackend>(kFt232hProgrammer, late);
  Session& session = connect();
  // Set after connect(), so that the exchange that times out is the read below and not a part of
  // the set-up.
  late.timeOutExchange = 1;
  Bytes back;
  EXPECT_FALSE(read(session, 0, back, kBlock));
  EXPECT_EQ(back, Bytes(kBlock, 0xFF));
  EXPECT_GT(usb_->device().pendingPackets(), 0u) << "the answers wait in the channel";
  // Reads the other block, so the waiting answers belong to a different address from the one now
  // asked for.
  ASSERT_TRUE(read(session, kBlock, back, kBlock));
  EXPECT_EQ(back, Bytes(image.begin() + kBlock, image.end()));
  // Each set-up sends one bogus command on purpose, so the count of 2 shows that the channel was
  // set up a second time.
  EXPECT_EQ(usb_->device().badCommands(), 2u) << "set up afresh, its stream checked again";
  ASSERT_TRUE(read(session, 0, back, kBlock));
  EXPECT_EQ(back, Bytes(image.begin(), image.begin() + kBlock));
}

// ---- auto ---------------------------------------------------------------------------------

struct AutoCase {
  // The three flags say which adapters are plugged in.
  const char* what;
  bool ch347;
  bool ft232h;
  bool ch341a;
  const char* backend;  // of the programmer opened; "" for none
};

class AutoOrder : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoOrder, TakesACh347ThenAnFtdiAdapterThenACh341a) {
  const AutoCase& c = GetParam();
  test::TempDir dir;
  std::string chip = dir.file("chip.bin");
  test::writeChipFile(chip, k128K, 0xFF);
  sim::Ch347SimSettings ch347Settings;
  ch347Settings.socket.chipPaths = {chip};
  ch347Settings.socket.plugged = c.ch347;
  sim::Ft232hSimSettings ft232hSettings;
  ft232hSettings.socket.chipPaths = {chip};
  ft232hSettings.socket.plugged = c.ft232h;
  sim::Ch341aSimSettings ch341aSettings;
  ch341aSettings.socket.chipPaths = {chip};
  ch341aSettings.socket.plugged = c.ch341a;
  sim::SimCh347Usb ch347Usb([&] { return ch347Settings; });
  sim::SimFt232hUsb ft232hUsb([&] { return ft232hSettings; });
  sim::SimCh341aUsb ch341aUsb([&] { return ch341aSettings; });
  // Listed in the order in which auto is expected to try them.
  std::vector<std::unique_ptr<Backend>> kinds;
  kinds.push_back(std::make_unique<UsbBackend>(kCh347Programmer, ch347Usb));
  kinds.push_back(std::make_unique<UsbBackend>(kFt232hProgrammer, ft232hUsb));
  kinds.push_back(std::make_unique<UsbBackend>(kCh341aProgrammer, ch341aUsb));
  AutoBackend choice(std::move(kinds));
  std::unique_ptr<Session> session = choice.open(0);
  // An empty backend name stands for no adapter at all, where the open must give null.
  ASSERT_EQ(session != nullptr, std::string(c.backend) != "");
  if (!session) return;
  ProgrammerReport report;
  ASSERT_TRUE(session->programmer(report));
  EXPECT_EQ(report.backend, c.backend);
  EXPECT_TRUE(session->selfTest());
  session->close();
}

// The rows take away the winner in turn: without the CH347 the FT232H is chosen, and without both
// the CH341A. The third row shows that the CH347 still wins when no CH341A is there.
INSTANTIATE_TEST_SUITE_P(
    Auto, AutoOrder,
    ::testing::Values(AutoCase{"all", true, true, true, "ch347"},
                      AutoCase{"ft232h_and_ch341a", false, true, true, "ft232h"},
                      AutoCase{"ch347_and_ft232h", true, true, false, "ch347"},
                      AutoCase{"only_ch341a", false, false, true, "ch341a"},
                      AutoCase{"none", false, false, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brevix::ostrave
