// Reading ahead in the USB links: which exchanges what a read brought may
// answer, how far a read is widened, and, through the CH341A and CH347
// links over their simulated devices, that blocks at rising addresses cost
// one exchange a window, never read past the end, and never come back
// stale: anything else that goes to the device, a second gone by, or the
// device unplugged ends what was brought. The CH341A's modelled read
// stays within what its timing row allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/read_ahead.h"
#include "devices/ostrave/usb_session.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"
#include "tests/devices/chip_files.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using test::pattern;

constexpr std::size_t kWindow = 64 * 1024;
constexpr int kBlock = 8192;

// ---- the rules ---------------------------------------------------------------------

// An exchange as the flash layer queues a read call: the check of the
// chip's id, then the read.
struct Exchange {
  Bytes id{spi25::kJedecId};
  Bytes read;
  Bytes idReply = Bytes(3, 0);
  Bytes data;

  Exchange(Bytes command, std::size_t n) : read(std::move(command)), data(n, 0) {}
  std::vector<SpiTransaction> transactions() {
    return {{.out = id.data(), .outCount = id.size(), .in = idReply.data(), .inCount = 3},
            {.out = read.data(), .outCount = read.size(), .in = data.data(), .inCount = data.size()}};
  }
};

Bytes fastRead(std::uint32_t address) {
  return {spi25::kFastRead, static_cast<std::uint8_t>(address >> 16),
          static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0xFF};
}

// What the device would answer: the id, and each byte its address's low
// byte.
void answer(std::vector<SpiTransaction>& exchange, std::uint32_t address) {
  std::copy_n(Bytes{0xEF, 0x40, 0x16}.begin(), 3, exchange[0].in);
  for (std::size_t i = 0; i < exchange[1].inCount; ++i) {
    exchange[1].in[i] = static_cast<std::uint8_t>(address + i);
  }
}

class ReadAheadRules : public ::testing::Test {
 protected:
  ReadAheadRules() : ahead_(kWindow, [this] { return now_; }) {}

  // A read of block 0 that the call allows up to `end`, sent and answered.
  void bringBlockZero(std::uint64_t end) {
    ahead_.allow(end);
    Exchange first(fastRead(0), kBlock);
    std::vector<SpiTransaction> sent = first.transactions();
    std::optional<SpiTransaction> wide = ahead_.widen(sent);
    ASSERT_TRUE(wide);
    std::vector<SpiTransaction> onWire = {sent[0], *wide};
    answer(onWire, 0);
    ahead_.sent(sent, true);
    EXPECT_EQ(first.data[kBlock - 1], static_cast<std::uint8_t>(kBlock - 1));
  }

  Clock::time_point now_{};
  ReadAhead ahead_;
};

struct AnswerCase {
  const char* what;
  Bytes id;
  Bytes read;
  std::size_t n;
  bool answered;
};

class ReadAheadAnswers : public ReadAheadRules, public ::testing::WithParamInterface<AnswerCase> {};

// Only the same exchange as the one that brought the bytes, for bytes it
// brought.
TEST_P(ReadAheadAnswers, OnlyARepeatOfTheExchangeForBytesItBrought) {
  const AnswerCase& c = GetParam();
  bringBlockZero(1 << 20);
  Exchange next(c.read, c.n);
  next.id = c.id;
  std::vector<SpiTransaction> exchange = next.transactions();
  if (c.id.empty()) exchange.erase(exchange.begin());
  EXPECT_EQ(ahead_.answer(exchange), c.answered);
  if (!c.answered) return;
  EXPECT_EQ(next.idReply, (Bytes{0xEF, 0x40, 0x16}));
  const std::uint32_t address = static_cast<std::uint32_t>(c.read[2]) << 8;
  for (std::size_t i = 0; i < c.n; ++i) {
    ASSERT_EQ(next.data[i], static_cast<std::uint8_t>(address + i)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadAheadAnswers,
    ::testing::Values(
        AnswerCase{"TheNextBlock", {spi25::kJedecId}, fastRead(0x2000), kBlock, true},
        AnswerCase{"TheLastBytesBrought", {spi25::kJedecId}, fastRead(0xFF00), 0x100, true},
        AnswerCase{"ABlockPastTheWindow", {spi25::kJedecId}, fastRead(0xF000), kBlock, false},
        AnswerCase{"WithoutTheIdCheck", {}, fastRead(0x2000), kBlock, false},
        AnswerCase{"AnotherCommandBefore", {spi25::kReadStatus}, fastRead(0x2000), kBlock, false},
        AnswerCase{"AnotherReadCommand", {spi25::kJedecId}, {spi25::kRead, 0, 0x20, 0}, kBlock,
                   false},
        AnswerCase{"AnotherDummyByte", {spi25::kJedecId}, {spi25::kFastRead, 0, 0x20, 0, 0x00},
                   kBlock, false},
        AnswerCase{"FourAddressBytes", {spi25::kJedecId}, {spi25::kFastRead4, 0, 0, 0x20, 0, 0xFF},
                   kBlock, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReadAheadRules, NothingIsAnsweredOnceForgottenOrASecondOld) {
  for (int step = 0; step < 3; ++step) {
    now_ = {};
    bringBlockZero(1 << 20);
    Exchange next(fastRead(0x2000), kBlock);
    std::vector<SpiTransaction> exchange = next.transactions();
    if (step == 0) now_ += ReadAhead::kFresh;
    if (step == 1) now_ += ReadAhead::kFresh + std::chrono::milliseconds(1);
    if (step == 2) ahead_.forget();
    EXPECT_EQ(ahead_.answer(exchange), step == 0) << step;
  }
}

struct WidenCase {
  const char* what;
  std::uint64_t end;  // what the call allows; 0: nothing
  Bytes read;
  std::size_t n;
  std::size_t widenedTo;  // 0: not widened
};

class ReadAheadWidens : public ReadAheadRules, public ::testing::WithParamInterface<WidenCase> {};

// To the end of the 64 KiB window, never past what the call allows.
TEST_P(ReadAheadWidens, ToTheWindowsEndWithinWhatTheCallAllows) {
  const WidenCase& c = GetParam();
  ahead_.allow(c.end);
  Exchange next(c.read, c.n);
  std::vector<SpiTransaction> exchange = next.transactions();
  std::optional<SpiTransaction> wide = ahead_.widen(exchange);
  ASSERT_EQ(wide.has_value(), c.widenedTo != 0);
  if (!wide) return;
  EXPECT_EQ(wide->inCount, c.widenedTo);
  EXPECT_EQ(Bytes(wide->out, wide->out + wide->outCount), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadAheadWidens,
    ::testing::Values(
        WidenCase{"AtAWindowsStart", 1 << 20, fastRead(0x10000), kBlock, kWindow},
        WidenCase{"InsideAWindow", 1 << 20, fastRead(0x12000), kBlock, kWindow - 0x2000},
        WidenCase{"NotAllowed", 0, fastRead(0), kBlock, 0},
        WidenCase{"ReachingTheWindowsEnd", 1 << 20, fastRead(0xE000), kBlock, 0},
        WidenCase{"AWholeWindow", 1 << 20, fastRead(0), kWindow, 0},
        WidenCase{"UpToTheEndAllowed", 0x18000, fastRead(0x10000), kBlock, 0x8000},
        WidenCase{"AtTheEndAllowed", 0x12000, fastRead(0x10000), kBlock, 0},
        WidenCase{"FourAddressBytes", 1 << 26, {spi25::kFastRead4, 0x02, 0, 0, 0, 0xFF}, kBlock,
                  kWindow},
        WidenCase{"NotAnArrayRead", 1 << 20, {spi25::kReadSfdp, 0, 0, 0, 0xFF}, 256, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- through the links -------------------------------------------------------------

struct Kind {
  const char* name;
  bool ch347;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

// A CH341A or a CH347 link over its simulated device, made here so that
// the read-ahead's clock is the test's; sessions share the one link.
class ReadAheadLink : public ::testing::TestWithParam<Kind> {
 protected:
  ReadAheadLink() {
    chip_ = dir_.file("chip.bin");
    test::writeChipFile(chip_, k256K, 0xFF);
    test::writeBytes(chip_, 0, pattern(k256K, 1));
    socket().chipPaths = {chip_};
  }
  ~ReadAheadLink() override {
    sessions_.clear();
    link_.reset();
  }

  sim::SimSettings& socket() { return GetParam().ch347 ? ch347_.socket : ch341a_.socket; }
  void makeBus() {
    if (GetParam().ch347) {
      usb_ = std::make_unique<sim::SimCh347Usb>([this] { return ch347_; });
    } else {
      usb_ = std::make_unique<sim::SimCh341aUsb>([this] { return ch341a_; });
    }
  }
  Session& connect(int size = 0) {
    if (!usb_) makeBus();
    bool fresh = !link_;
    if (fresh) {
      usb::UsbStatus status = usb::UsbStatus::Failed;
      if (GetParam().ch347) {
        auto handle = usb_->open({usb::ch347::kVendorId, usb::ch347::kCh347tProductId}, 0, status);
        link_ = std::make_shared<Ch347Link>(std::move(handle), usb::ch347::kCh347tProductId,
                                            kDefaultCh347Divisor);
      } else {
        auto handle =
            usb_->open({usb::ch341a::kVendorId, usb::ch341a::kSpiModeProductId}, 0, status);
        link_ = std::make_shared<Ch341aLink>(std::move(handle));
      }
      link_->useReadAheadClock([this] { return now_; });
      EXPECT_EQ(link_->start(), usb::UsbStatus::Ok);
    }
    sessions_.push_back(std::make_unique<UsbSession>(link_, fresh, GetParam().name));
    Session& session = *sessions_.back();
    EXPECT_TRUE(session.selfTest());
    EXPECT_TRUE(session.setFlashInfo(5, size));
    return session;
  }
  static bool read(Session& session, std::uint32_t address, Bytes& out, int count = kBlock) {
    out.assign(static_cast<std::size_t>(count), 0xA5);
    int got = 0;
    return session.read(address, out.data(), count, got) && got == count;
  }
  // Round trips of a read of block `address`, its bytes checked against
  // the chip's.
  std::uint64_t readCosts(Session& session, std::uint32_t address) {
    usb_->resetTraffic();
    Bytes got;
    EXPECT_TRUE(read(session, address, got)) << address;
    EXPECT_EQ(got, test::readBytes(chip_, address, kBlock)) << address;
    return usb_->traffic().roundTrips;
  }

  static constexpr std::uint64_t k256K = 256 * 1024;
  test::TempDir dir_;
  std::string chip_;
  sim::Ch341aSimSettings ch341a_;
  sim::Ch347SimSettings ch347_;
  std::unique_ptr<sim::SimUsbBus> usb_;
  std::shared_ptr<UsbLink> link_;
  std::vector<std::unique_ptr<Session>> sessions_;
  Clock::time_point now_{};
};

TEST_P(ReadAheadLink, BlocksAtRisingAddressesCostOneExchangeAWindow) {
  Session& session = connect();
  for (std::uint32_t at = 0; at < k256K; at += kBlock) {
    EXPECT_EQ(readCosts(session, at), at % kWindow == 0 ? 1u : 0u) << at;
  }
}

// A chip of unknown size, announced as 96 KiB: nothing past it is read.
TEST_P(ReadAheadLink, NeverReadsPastTheEndTheCallerKnows) {
  socket().jedecIds = {0xEF4099};  // not in the chip table
  socket().sfdp = false;
  Session& session = connect(96 * 1024);
  const sim::ModelFigures before = usb_->figures();
  EXPECT_EQ(readCosts(session, 0x10000), 1u);
  EXPECT_EQ((usb_->figures() - before).spiBytes, 4u + 5u + 0x8000u);  // the id, the read to 96 KiB
  EXPECT_EQ(readCosts(session, 0x16000), 0u);
  Bytes got;
  EXPECT_FALSE(read(session, 0x18000, got));
}

struct Between {
  const char* what;
  // Done on the first session, or a second one on the same link; true
  // when it went to the device.
  bool (*act)(Session& first, Session& second);
};

class ReadAheadForgets : public ReadAheadLink {
 protected:
  static Bytes news() { return pattern(kBlock, 77); }
  static bool programNews(Session& session) {
    Bytes data = news();
    int written = 0;
    return session.program(0x2000, data.data(), kBlock, written) && written == kBlock;
  }
};

// Block 0x2000 is erased; block 0 brought the window ahead. Whatever goes
// to the device in between, the next read goes there too, and it and the
// window it brings show the chip as it is now.
TEST_P(ReadAheadForgets, WhenAnythingElseGoesToTheDevice) {
  static constexpr Between kBetween[] = {
      {"nothing", [](Session&, Session&) { return false; }},
      {"a program", [](Session& first, Session&) { return programNews(first); }},
      {"another handle's program", [](Session&, Session& second) { return programNews(second); }},
      {"a chip erase", [](Session& first, Session&) { return first.initFlash(); }},
      {"a status read",
       [](Session& first, Session&) {
         std::uint32_t status = 0;
         int registers = 0;
         return first.readStatus(status, registers);
       }},
      {"a status write", [](Session& first, Session&) { return first.writeStatus(0, 1, false); }},
  };
  for (const Between& between : kBetween) {
    test::writeBytes(chip_, 0, pattern(k256K, 1));
    test::writeBytes(chip_, 0x2000, Bytes(kBlock, 0xFF));
    Session& first = connect();
    Session& second = connect();
    Bytes got;
    ASSERT_TRUE(read(first, 0, got)) << between.what;
    bool went = between.act(first, second);
    EXPECT_EQ(went, std::string(between.what) != "nothing") << between.what;
    EXPECT_EQ(readCosts(first, 0x2000), went ? 1u : 0u) << between.what;
    EXPECT_EQ(readCosts(first, 0x4000), 0u) << between.what;
    sessions_.clear();
  }
}

// Within the second, a chip swapped in the socket goes unseen; after it,
// the read goes to the device and brings the new chip's bytes.
TEST_P(ReadAheadLink, WhatWasBroughtAnswersForASecondOnly) {
  Session& session = connect();
  Bytes got;
  ASSERT_TRUE(read(session, 0, got));
  std::string other = dir_.file("other.bin");
  test::writeChipFile(other, k256K, 0x00);
  test::writeBytes(other, 0, pattern(k256K, 2));
  socket().chipPaths = {other};
  now_ += ReadAhead::kFresh;
  usb_->resetTraffic();
  ASSERT_TRUE(read(session, 0x2000, got));
  EXPECT_EQ(usb_->traffic().roundTrips, 0u);
  EXPECT_EQ(got, test::readBytes(chip_, 0x2000, kBlock));

  now_ += std::chrono::milliseconds(1);
  ASSERT_TRUE(read(session, 0x4000, got));
  EXPECT_EQ(got, test::readBytes(other, 0x4000, kBlock));
}

// Unplugged after the window came: the next read of it fails as gone,
// its buffer reads as an empty socket's, and the reads after it fail with
// no byte of what was brought.
TEST_P(ReadAheadLink, AnUnplugFailsTheNextReadWithNothingStale) {
  Session& session = connect();
  Bytes got;
  ASSERT_TRUE(read(session, 0, got));
  socket().plugged = false;
  EXPECT_FALSE(read(session, 0x2000, got));
  EXPECT_EQ(got, Bytes(kBlock, 0xFF));
  EXPECT_FALSE(read(session, 0x4000, got));
  EXPECT_NE(got, test::readBytes(chip_, 0x4000, kBlock));
  const std::string& said = session.lastError().text;
  EXPECT_NE(said.find("the programmer is gone"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Programmers, ReadAheadLink,
                         ::testing::Values(Kind{"ch341a", false}, Kind{"ch347", true}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Programmers, ReadAheadForgets,
                         ::testing::Values(Kind{"ch341a", false}, Kind{"ch347", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the CH341A's modelled cost ----------------------------------------------------

// On the calibrated device every packet waits for the one before: a stream
// packet costs at most its OUT packet, 31 SPI bytes, the firmware's time
// and its reply; a pin packet its OUT packet and the firmware's time; an
// exchange at most a frame and a round trip to start. Reading the chip
// block by block costs no more than that for one exchange a window, which
// an exchange a block (a frame each) would pass, and no less than its SPI
// bytes.
TEST(Ch341aReadCost, IsWithinWhatTheTimingRowAllowsForOneExchangeAWindow) {
  test::TempDir dir;
  const std::string chip = dir.file("chip.bin");
  constexpr std::uint32_t kSize = 512 * 1024;
  test::writeChipFile(chip, kSize, 0x00);
  sim::Ch341aSimSettings settings;
  settings.socket.chipPaths = {chip};
  sim::SimCh341aUsb usb([&] { return settings; });
  usb::UsbStatus status = usb::UsbStatus::Failed;
  auto link = std::make_shared<Ch341aLink>(
      usb.open({usb::ch341a::kVendorId, usb::ch341a::kSpiModeProductId}, 0, status));
  const Clock::time_point now{};
  link->useReadAheadClock([now] { return now; });
  ASSERT_EQ(link->start(), usb::UsbStatus::Ok);
  UsbSession session(link, true, "ch341a");
  ASSERT_TRUE(session.selfTest());
  ASSERT_TRUE(session.setFlashInfo(5, 0));

  const sim::ModelFigures before = usb.figures();
  Bytes block(kBlock);
  for (std::uint32_t at = 0; at < kSize; at += kBlock) {
    int got = 0;
    ASSERT_TRUE(session.read(at, block.data(), kBlock, got)) << at;
  }
  const sim::ModelFigures cost = usb.figures() - before;

  const sim::ProgrammerTiming& row = usb.timing();
  ASSERT_EQ(&row, &sim::kCh341aCalibrated);
  const std::uint64_t windows = kSize / kWindow;
  const std::uint64_t streamBytes = windows * (4 + 5 + kWindow);  // the id, the read
  const std::uint64_t packets = windows * (1 + (5 + kWindow + 30) / 31);
  const sim::Nanos stream =
      sim::busTime(row, 32) + sim::spiTime(row, 31) + row.packetTime + sim::busTime(row, 31);
  const sim::Nanos pins = sim::busTime(row, 32) + row.packetTime;
  const sim::Nanos start = row.bus.frame + row.bus.roundTrip;
  const auto most = static_cast<sim::Nanos>(windows) * (start + 2 * pins) +
                    static_cast<sim::Nanos>(packets) * stream;
  EXPECT_EQ(cost.spiBytes, streamBytes);
  EXPECT_GE(cost.elapsed, sim::spiTime(row, streamBytes));
  EXPECT_LE(cost.elapsed, most);
  // An exchange a block would start each at a frame, after its full
  // packets at least: more than the bound.
  const sim::Nanos fullPackets = (5 + kBlock) / 31 * stream;
  const sim::Nanos blockAtLeast = (fullPackets + row.bus.frame - 1) / row.bus.frame * row.bus.frame;
  EXPECT_LT(most, static_cast<sim::Nanos>(kSize / kBlock) * blockAtLeast);
  session.close();
}

}  // namespace
}  // namespace brevix::ostrave
