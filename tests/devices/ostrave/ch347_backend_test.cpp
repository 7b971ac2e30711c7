// The CH347 back end over the simulated USB device: the frames it puts on
// the wire, chip select around every transaction, the clock it sets up and
// lets a caller change, 4-byte addressing, how few round trips a block
// costs, and auto's choice between a CH347 and a CH341A.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/ostrave/auto_backend.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/usb/ch347_protocol.h"
#include "tests/devices/chip_files.h"
#include "tests/support/sim_settings.h"

namespace brevix::ostrave {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ch347 = usb::ch347;
using test::pattern;

// Size of the chip image most tests run on. The 32 MiB test overwrites that image with its own.
constexpr std::uint64_t k128K = 128 * 1024;
// One block as the tests transfer it: 32 pages of 256 bytes, so a single program call spans many
// write enables and polls.
constexpr int kBlock = 8192;

// The exchange keeps its OUT transfers end to end in `out`, with their sizes in `outLengths`, so a
// frame starts at the sum of the sizes before it. With lengths 13, 6, 13, frame 2 starts at byte
// 19. The index must be below the number of lengths.
Bytes frameAt(const usb::BulkExchange& exchange, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) at += exchange.outLengths[i];
  auto begin = exchange.out.begin() + static_cast<std::ptrdiff_t>(at);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(exchange.outLengths[index]));
}

// Expected chip-select frame: command, payload length 10 with the low byte first, then ten payload
// bytes. The first payload byte carries the level, 0x80 for asserted and 0xC0 for raised.
Bytes csFrame(bool asserted) {
  Bytes frame{ch347::kChipSelect, 10, 0, static_cast<std::uint8_t>(asserted ? 0x80 : 0xC0)};
  // Pads the four bytes above with nine zeros, giving 3 header bytes plus the 10 the length field
  // promises.
  frame.resize(13, 0x00);
  return frame;
}

// ---- frames ----------------------------------------------------------------------

Bytes answerFrame(std::uint8_t command, const Bytes& data) {
  // The length counts the data alone, without the header, low byte first: 507 bytes give 0xFB,
  // 0x01.
  Bytes f{command, static_cast<std::uint8_t>(data.size() & 0xFF),
          static_cast<std::uint8_t>(data.size() >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Lets a case pack several frames into one transfer, or cut the stream at a point that is not a
// frame boundary.
Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Hands the exchange its IN transfers in turn, as a transport would; the
// first status that is not Ok, else Ok.
usb::UsbStatus answer(usb::BulkExchange& exchange, const std::vector<Bytes>& transfers) {
  for (const Bytes& t : transfers) {
    // A transfer larger than the posted buffer could not arrive, so such a case would be a mistake
    // in the test data.
    EXPECT_LE(t.size(), exchange.inBuffer);
    usb::UsbStatus status = exchange.answers->take(t.data(), t.size());
    if (status != usb::UsbStatus::Ok) return status;
  }
  return usb::UsbStatus::Ok;
}

TEST(Ch347Batch, EachCommandIsOneFrameInATransferOfItsOwnAndAnswersGoToTheirPlaces) {
  Ch347Batch batch;
  const std::uint8_t status = 0x05;
  std::uint8_t reply[2] = {};
  batch.chipSelect(true);
  batch.writeRead(&status, 1, reply, 2);
  batch.chipSelect(false);
  Bytes page(600, 0x5A);
  batch.write(page.data(), page.size());
  Bytes block(1100, 0x00);
  batch.read(block.data(), block.size());
  usb::BulkExchange& exchange = batch.exchange();
  // Each size includes the 3 header bytes. The full-duplex frame is 3 + 1 sent + 2 to receive; the
  // 600-byte write splits into 507 + 93 data bytes, hence 510 and 96; the read request is 3 + a
  // 4-byte count, however long the read is.
  EXPECT_EQ(exchange.outLengths, (std::vector<std::size_t>{13, 6, 13, 510, 96, 7}));
  EXPECT_EQ(frameAt(exchange, 0), csFrame(true));
  // Full duplex needs a byte out for each byte in, so the two reply bytes are clocked by 0xFF
  // filler and the length is 1 + 2 = 3.
  EXPECT_EQ(frameAt(exchange, 1), (Bytes{0xC2, 3, 0, 0x05, 0xFF, 0xFF}));
  EXPECT_EQ(frameAt(exchange, 2), csFrame(false));
  // The payload is the byte count, low byte first: 1100 is 0x044C.
  EXPECT_EQ(frameAt(exchange, 5), (Bytes{0xC3, 4, 0, 0x4C, 0x04, 0, 0}));
  // Full-size IN buffers; the full-duplex echo, two write statuses, then
  // the read in full frames at the least.
  EXPECT_EQ(exchange.inBuffer, ch347::kPacketSize);
  // One echo, two write statuses and three read frames (507 + 507 + 86 = 1100). Chip-select frames
  // are not answered and add nothing here.
  EXPECT_EQ(exchange.answers->transfersDue(), 6u);
  // Counts what is clocked over SPI: 1 + 2 for the full-duplex exchange, then the write and the
  // read. Headers and chip-select frames stay out of it.
  EXPECT_EQ(batch.spiBytes(), 3u + 600u + 1100u);

  // The echo's first byte was clocked in while the command went out. It is 0xFF here so that a
  // reply taken one byte too early would show: the caller must get 0x02, 0x03.
  std::vector<Bytes> in{answerFrame(0xC2, {0xFF, 0x02, 0x03}), answerFrame(0xC4, {0}),
                        answerFrame(0xC4, {0})};
  for (std::size_t piece : {507, 507, 86}) in.push_back(answerFrame(0xC3, Bytes(piece, 0x77)));
  ASSERT_EQ(answer(exchange, in), usb::UsbStatus::Ok);
  EXPECT_EQ(exchange.answers->transfersDue(), 0u);
  ASSERT_TRUE(batch.deliver());
  EXPECT_EQ(reply[0], 0x02);
  EXPECT_EQ(reply[1], 0x03);
  EXPECT_EQ(block, Bytes(1100, 0x77));
}

// The answers to a write of one byte and a read of 600, as a device may
// bring them: the public drivers' tolerance is taken, a wrong answer not.
struct AnswerCase {
  // Becomes the test's name suffix, so it must be unique and hold letters, digits and underscores
  // alone.
  const char* what;
  // One element is one IN transfer, which may hold several frames or just part of one.
  std::vector<Bytes> transfers;
  usb::UsbStatus status;  // of the exchange
};

// Neighbouring bytes differ and the pattern repeats after 256, so a piece stored at the wrong
// offset shows: byte 0 is 1, while byte 507, where the second full frame starts, is 222.
Bytes readData() {
  Bytes data(600);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return data;
}

// `from + n` may reach 600 but not pass it, as in 507 + 93.
Bytes readPart(std::size_t from, std::size_t n) {
  Bytes data = readData();
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// The bytes as two IN transfers, the first of `n`.
std::vector<Bytes> cutAt(const Bytes& all, std::size_t n) {
  return {Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)),
          Bytes(all.begin() + static_cast<std::ptrdiff_t>(n), all.end())};
}

class Ch347Answers : public ::testing::TestWithParam<AnswerCase> {};

// The batch expects one write status, then read frames that add up to 600 bytes. Good answers must
// fill the buffer exactly, however they were cut up; after a bad one the caller must not see the
// part that did arrive.
TEST_P(Ch347Answers, AreWalkedByTheirHeadersAndOnlyWrongOnesFail) {
  Ch347Batch batch;
  const std::uint8_t command = 0x03;
  // Differs from 0xFF, so the check in the failure branch proves that deliverNothing() filled the
  // whole buffer.
  Bytes into(600, 0xA5);
  batch.write(&command, 1);
  batch.read(into.data(), into.size());
  usb::BulkExchange& exchange = batch.exchange();
  const AnswerCase& c = GetParam();
  usb::UsbStatus status = answer(exchange, c.transfers);
  EXPECT_EQ(status, c.status);
  if (status != usb::UsbStatus::Ok) {
    // Needed even when good data came first: in more_than_asked, 507 valid bytes arrive before the
    // frame that fails.
    batch.deliverNothing();
    EXPECT_EQ(into, Bytes(600, 0xFF)) << "a wrong answer passed for chip data";
    return;
  }
  EXPECT_EQ(exchange.answers->transfersDue(), 0u);
  ASSERT_TRUE(batch.deliver());
  EXPECT_EQ(into, readData());
}

// The usual answer to the one-byte write. The cases status_not_zero and status_without_its_byte
// show that neither the value nor the presence of the status byte decides the result.
const Bytes kOk = answerFrame(0xC4, {0x00});

// In the good cases the data adds up to 600, for example 100 + 100 + 393 + 7, and an empty read
// frame neither counts nor ends the read. In frame_past_a_full_transfer, 4 + 303 + 303 = 610 bytes
// are cut inside the last frame. Of the bad ones, more_than_asked brings 507 + 94 = 601, and
// no_frame_of_the_device announces 511 data bytes where a full frame holds 507. The frame in
// frame_cut_short promises 507 but brings 197, which is a ShortReply and not Failed.
INSTANTIATE_TEST_SUITE_P(
    Frames, Ch347Answers,
    ::testing::Values(
        AnswerCase{"full_frames",
                   {kOk, answerFrame(0xC3, readPart(0, 507)), answerFrame(0xC3, readPart(507, 93))},
                   usb::UsbStatus::Ok},
        AnswerCase{"status_not_zero",
                   {answerFrame(0xC4, {0x01}), answerFrame(0xC3, readPart(0, 507)),
                    answerFrame(0xC3, readPart(507, 93))},
                   usb::UsbStatus::Ok},
        AnswerCase{"status_without_its_byte",
                   {answerFrame(0xC4, {}), answerFrame(0xC3, readPart(0, 507)),
                    answerFrame(0xC3, readPart(507, 93))},
                   usb::UsbStatus::Ok},
        AnswerCase{"read_in_small_frames",
                   {kOk, answerFrame(0xC3, readPart(0, 200)), answerFrame(0xC3, readPart(200, 200)),
                    answerFrame(0xC3, {}), answerFrame(0xC3, readPart(400, 200))},
                   usb::UsbStatus::Ok},
        AnswerCase{"frames_packed_in_one_transfer",
                   {joined({kOk, answerFrame(0xC3, readPart(0, 100)),
                            answerFrame(0xC3, readPart(100, 100))}),
                    answerFrame(0xC3, readPart(200, 400 - 7)), answerFrame(0xC3, readPart(593, 7))},
                   usb::UsbStatus::Ok},
        // A frame that the end of a full transfer cuts goes on in the next.
        AnswerCase{"frame_past_a_full_transfer",
                   cutAt(joined({kOk, answerFrame(0xC3, readPart(0, 300)),
                                 answerFrame(0xC3, readPart(300, 300))}),
                         ch347::kPacketSize),
                   usb::UsbStatus::Ok},
        AnswerCase{
            "other_command", {kOk, answerFrame(0xC2, readPart(0, 507))}, usb::UsbStatus::Failed},
        AnswerCase{"more_than_asked",
                   {kOk, answerFrame(0xC3, readPart(0, 507)), answerFrame(0xC3, Bytes(94, 0))},
                   usb::UsbStatus::Failed},
        AnswerCase{"status_of_two_bytes", {answerFrame(0xC4, {0, 0})}, usb::UsbStatus::Failed},
        AnswerCase{
            "no_frame_of_the_device", {kOk, Bytes{0xC3, 0xFF, 0x01, 0, 0}}, usb::UsbStatus::Failed},
        AnswerCase{"frame_cut_short",
                   {kOk, cutAt(answerFrame(0xC3, readPart(0, 507)), 200)[0]},
                   usb::UsbStatus::ShortReply}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the clock ---------------------------------------------------------------------------

struct ClockCase {
  const char* text;
  std::uint32_t khz;
};

class Ch347ClockSetting : public ::testing::TestWithParam<ClockCase> {};

TEST_P(Ch347ClockSetting, NamesAClockOrFallsBackTo30MHz) {
  // The setting has to be in place before the clock is read from the environment on the next line.
  const test::SimSettings sim({{test::SimSetting::ch347Clock, GetParam().text}});
  EXPECT_EQ(ch347ClockFromEnvironment().khz, GetParam().khz);
}

// The text is matched by value, so "7.50" equals "7.5", and a unit after the number spoils it. A
// rate between the steps, such as 45, is not rounded down as ch347ClockAtMost() would do; it falls
// back to 30 MHz. Tests are named by index because the texts hold dots and signs that a test name
// may not.
INSTANTIATE_TEST_SUITE_P(
    Clock, Ch347ClockSetting,
    ::testing::Values(ClockCase{"60", 60000}, ClockCase{"30", 30000}, ClockCase{"15", 15000},
                      ClockCase{"7.5", 7500}, ClockCase{"3.75", 3750}, ClockCase{"1.875", 1875},
                      ClockCase{"7.50", 7500}, ClockCase{"", 30000}, ClockCase{"45", 30000},
                      ClockCase{"0.9375", 30000}, ClockCase{"60MHz", 30000},
                      ClockCase{"-15", 30000}, ClockCase{"1e9", 30000}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The clocks halve from 60000 down to 1875 kHz, so 59999 already drops to 30000. Below the slowest
// clock there is nothing to step down to: 1000 and 1 both get 1875, which is more than was asked.
TEST(Ch347Clocks, AskingForAnyRateGetsTheFastestAtOrBelowIt) {
  struct {
    std::uint32_t asked;
    std::uint32_t got;
  } cases[] = {{100000, 60000}, {60000, 60000}, {59999, 30000}, {16000, 15000},
               {7500, 7500},    {2000, 1875},   {1000, 1875},   {1, 1875}};
  for (const auto& c : cases) EXPECT_EQ(ch347ClockAtMost(c.asked).khz, c.got) << c.asked;
}

// ---- the back end over the simulated device ----------------------------------------------

class Ch347BackendTest : public ::testing::Test {
 protected:
  // Starts each test with one programmer whose chip is erased, all 0xFF.
  Ch347BackendTest() {
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    test::writeChipFile(settings_.socket.chipPaths[0], k128K, 0xFF);
  }
  // Sessions go before the back end that opened them, and the back end before usb_, which it was
  // given by reference.
  ~Ch347BackendTest() override {
    sessions_.clear();
    backend_.reset();
  }

  // The device reads the settings through a callback, so a test can still change them afterwards,
  // for example to unplug the programmer. Kept apart from open() so that a test can start
  // recording before the first frame is sent.
  void makeBus() {
    usb_ = std::make_unique<sim::SimCh347Usb>([this] { return settings_; });
    backend_ = std::make_unique<UsbBackend>(kCh347Programmer, *usb_);
  }
  // Makes the bus on first use. Sessions are held by pointer, so a returned reference stays valid
  // while more are opened, until sessions_ is cleared.
  Session& open() {
    if (!backend_) makeBus();
    auto session = backend_->open(0);
    EXPECT_TRUE(session);
    // EXPECT_TRUE lets the function go on, and ASSERT cannot be used where a value is returned, so
    // the throw ends the test before a null session is used.
    if (!session) throw std::runtime_error("no session");
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }
  // A session ready for flash work: opened, self-tested, then given its flash settings.
  Session& connect() {
    Session& session = open();
    EXPECT_TRUE(session.selfTest());
    EXPECT_TRUE(session.setFlashInfo(5, 0));
    return session;
  }
  // Success takes both the returned true and the full count, so a partial write that reports true
  // still fails the test.
  static bool program(Session& session, std::uint32_t address, const Bytes& data) {
    int written = 0;
    return session.program(address, data.data(), static_cast<int>(data.size()), written) &&
           written == static_cast<int>(data.size());
  }
  // The buffer is filled with 0xA5 first, so bytes the read leaves alone cannot pass for erased
  // flash.
  static bool read(Session& session, std::uint32_t address, Bytes& out, int count) {
    out.assign(static_cast<std::size_t>(count), 0xA5);
    int got = 0;
    return session.read(address, out.data(), count, got) && got == count;
  }
  // Looks at the chip's file directly, so a fault shared by program() and read() cannot hide
  // itself.
  Bytes chipBytes(std::uint64_t offset, std::size_t n) {
    return test::readBytes(settings_.socket.chipPaths[0], offset, n);
  }

  // Members are destroyed in reverse order: the directory with the chip file outlasts the
  // simulated device, and so does settings_, which the device's callback reads.
  test::TempDir dir_;
  test::SimSettings sim_;
  sim::Ch347SimSettings settings_;
  std::unique_ptr<sim::SimCh347Usb> usb_;
  std::unique_ptr<UsbBackend> backend_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

TEST_F(Ch347BackendTest, OpenConfiguresModeZeroMsbFirstAt30MHzAndCloseReleasesEverything) {
  makeBus();
  // Must come before open(), which is what sends the configuration.
  usb_->recordOutTransfers(true);
  ASSERT_TRUE(usb_->kernelDriverBound());
  open();
  ASSERT_GE(usb_->outTransfers().size(), 2u);
  // 29 bytes, 3 of header and 26 of payload, pinned byte for byte. The checks further down look at
  // the same configuration as the device understood it.
  Bytes config{0xC0, 26, 0, 0, 0, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02,
               0x08, 0, 0, 0, 0x07, 0, 0, 0, 0xFF, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(usb_->outTransfers()[0], config);
  EXPECT_EQ(usb_->outTransfers()[1], csFrame(false));
  const sim::Ch347SpiConfig& set = usb_->device().config();
  EXPECT_TRUE(set.master);
  EXPECT_EQ(set.mode, 0);
  EXPECT_FALSE(set.lsbFirst);
  EXPECT_FALSE(set.csActiveHigh);
  // The divisor is a power of two: 60 MHz halved once is 30 MHz.
  EXPECT_EQ(set.divisor, 1);
  EXPECT_DOUBLE_EQ(usb_->spiHz(), 30e6);
  EXPECT_FALSE(usb_->kernelDriverBound());

  // Destroying the last session closes the connection. Chip select must be raised in the final
  // frame, and the interface handed back to the kernel driver.
  sessions_.clear();
  EXPECT_EQ(usb_->outTransfers().back(), csFrame(false));
  EXPECT_FALSE(usb_->device().chipSelected());
  EXPECT_FALSE(usb_->interfaceClaimed());
  EXPECT_TRUE(usb_->kernelDriverBound());
}

TEST_F(Ch347BackendTest, EveryTransactionIsFramedByChipSelectAndNoFrameIsMalformed) {
  makeBus();
  Session& session = connect();
  // Switched on after connect(), so the walk below sees flash traffic alone and can start from a
  // raised chip select.
  usb_->recordOutTransfers(true);
  ASSERT_TRUE(session.initFlash());
  ASSERT_TRUE(program(session, 0, pattern(kBlock, 3)));
  Bytes back;
  ASSERT_TRUE(read(session, 0, back, kBlock));
  EXPECT_EQ(back, pattern(kBlock, 3));
  // Follows the line frame by frame: a chip-select frame must change its state, and any other
  // frame must come while it is asserted. A missing release would run two transactions together,
  // and the chip would take the second command as more of the first.
  bool selected = false;
  for (const Bytes& frame : usb_->outTransfers()) {
    ASSERT_GE(frame.size(), 3u);
    EXPECT_LE(frame.size(), ch347::kFrameSize);
    if (frame[0] == ch347::kChipSelect) {
      bool asserts = frame[3] == 0x80;
      EXPECT_NE(asserts, selected) << "chip select " << (asserts ? "asserted" : "raised")
                                   << " twice";
      selected = asserts;
    } else {
      EXPECT_TRUE(selected) << "SPI frame 0x" << std::hex << int{frame[0]} << " outside CS";
    }
  }
  EXPECT_FALSE(selected);
  // The device's own count backs up the walk: it threw no frame away and saw no SPI clocks while
  // unselected.
  EXPECT_EQ(usb_->device().droppedFrames(), 0u);
  EXPECT_EQ(usb_->device().clockedUnselected(), 0u);
}

// A block of 32 pages with their write enables and polls goes in one
// exchange, and so does an 8 KiB read.
TEST_F(Ch347BackendTest, ABlockCostsOneRoundTripWhetherProgrammedOrRead) {
  makeBus();
  Session& session = connect();
  ASSERT_TRUE(session.initFlash());
  // Drops what connecting and initFlash() cost, so the limit applies to the block alone.
  usb_->resetTraffic();
  ASSERT_TRUE(program(session, 0, pattern(kBlock, 9)));
  EXPECT_LE(usb_->traffic().roundTrips, 2u);  // the chip check, then the pages
  usb_->resetTraffic();
  Bytes back;
  ASSERT_TRUE(read(session, 0, back, kBlock));
  EXPECT_EQ(usb_->traffic().roundTrips, 1u);
  EXPECT_EQ(back, pattern(kBlock, 9));
  EXPECT_EQ(chipBytes(0, kBlock), pattern(kBlock, 9));
}

TEST_F(Ch347BackendTest, TheClockFollowsTheSettingAndACallerPerProgrammer) {
  // Set before the bus is made and opened, as the connection takes its starting clock from it.
  sim_.set(test::SimSetting::ch347Clock, "7.5");
  makeBus();
  Session& first = connect();
  // 60000 kHz halved three times is 7500.
  EXPECT_EQ(usb_->device().config().divisor, 3);
  ProgrammerReport report;
  ASSERT_TRUE(first.programmer(report));
  EXPECT_EQ(report.spiKhz, 7500u);
  EXPECT_EQ(report.name, "CH347T");
  EXPECT_EQ(report.backend, "ch347");
  EXPECT_NE(report.flags & OSTRAVE_PROGRAMMER_CLOCK_SET, 0u);
  EXPECT_NE(report.flags & OSTRAVE_PROGRAMMER_SIMULATED, 0u);

  struct {
    int asked;
    int set;
    int divisor;
  } cases[] = {{60000, 60000, 0}, {16000, 15000, 2}, {1000, 1875, 5}, {30000, 30000, 1}};
  // The call reports the clock really set, not the one asked for: 16000 gives 15000 (divisor 2)
  // and 1000 gives 1875 (divisor 5). The last case leaves 30000 set, and the second handle's
  // report below relies on that.
  for (const auto& c : cases) {
    int set = 0;
    ASSERT_TRUE(first.setSpiClock(c.asked, set)) << c.asked;
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(usb_->device().config().divisor, c.divisor);
    EXPECT_DOUBLE_EQ(usb_->spiHz(), ch347::clockHz(c.divisor));
  }
  // A value no clock has, to show that a refused call leaves the output alone.
  int set = -1;
  EXPECT_FALSE(first.setSpiClock(0, set));
  EXPECT_EQ(first.lastError().code, OSTRAVE_ERROR_ARGUMENT);
  EXPECT_EQ(set, -1);

  // A second handle shares the programmer, and its clock.
  Session& second = open();
  ASSERT_TRUE(second.programmer(report));
  EXPECT_EQ(report.spiKhz, 30000u);
  Bytes back;
  EXPECT_TRUE(read(second, 0, back, 512));

  // The next connection starts at the setting again.
  sessions_.clear();
  // With every handle closed, the 30000 asked for earlier is gone and the divisor is 3 again.
  open();
  EXPECT_EQ(usb_->device().config().divisor, 3);
}

TEST_F(Ch347BackendTest, ACh347fIsFoundOnItsOwnIdAndInterface) {
  // Chosen before the bus is made. The back end is built from the same kCh347Programmer as for the
  // CH347T, so that one description has to find both models.
  settings_.model = sim::Ch347Model::F;
  makeBus();
  EXPECT_EQ(backend_->count(), 1);
  Session& session = connect();
  ProgrammerReport report;
  ASSERT_TRUE(session.programmer(report));
  EXPECT_EQ(report.name, "CH347F");
  EXPECT_EQ(report.usbProduct, ch347::kCh347fProductId);
  EXPECT_TRUE(usb_->interfaceClaimed());
}

// Above 16 MiB the shared flash layer addresses with four bytes; the bytes
// must land where they were sent, and Close leaves 3-byte addressing.
TEST_F(Ch347BackendTest, A32MiBChipIsProgrammedAndReadAboveSixteenMiB) {
  // Replaces the 128 KiB file from the constructor before any session is opened on it.
  test::writeChipFile(settings_.socket.chipPaths[0], 32u << 20, 0xFF);
  settings_.socket.jedecIds = {0xC22019};  // MX25L25645G: 4-byte mode
  makeBus();
  Session& session = connect();
  // This is 0x1123400, page-aligned and beyond what 24 bits can address. If the top byte were
  // lost, the data would land at 0x123400.
  const std::uint32_t high = (16u << 20) + 0x1234 * 256;
  ASSERT_TRUE(program(session, high, pattern(kBlock, 5)));
  EXPECT_EQ(chipBytes(high, kBlock), pattern(kBlock, 5));
  // That lower address must still be erased, which shows the block did not wrap round into the
  // first 16 MiB.
  EXPECT_EQ(chipBytes(high - (16u << 20), 16), Bytes(16, 0xFF));
  Bytes back;
  ASSERT_TRUE(read(session, high, back, kBlock));
  EXPECT_EQ(back, pattern(kBlock, 5));
  // Closed by hand, so the chip's addressing mode can be checked while the simulated device still
  // exists.
  session.close();
  ASSERT_NE(usb_->chip(), nullptr);
  EXPECT_FALSE(usb_->chip()->inFourByteMode());
}

TEST_F(Ch347BackendTest, AnUnpluggedProgrammerFailsItsCallsAndOpensAgainWhenBack) {
  makeBus();
  Session& session = connect();
  // Reaches the device through the settings callback while the session is open.
  settings_.socket.plugged = false;
  Bytes back;
  EXPECT_FALSE(read(session, 0, back, 256));
  EXPECT_EQ(session.lastError().code, OSTRAVE_ERROR_DEVICE);
  int set = 0;
  EXPECT_FALSE(session.setSpiClock(15000, set));
  EXPECT_EQ(backend_->count(), 0);
  EXPECT_EQ(backend_->open(0), nullptr);
  settings_.socket.plugged = true;
  // Plugging in again is followed by a new session; the one that failed is not used further.
  Session& again = connect();
  EXPECT_TRUE(read(again, 0, back, 256));
}

// ---- auto ---------------------------------------------------------------------------------

struct AutoCase {
  const char* what;
  bool ch347;
  bool ch341a;
  // One at most: with both kinds plugged in, the automatic choice still offers a single
  // programmer.
  int count;
  const char* backend;  // of the programmer opened; "" for none
};

class AutoChoice : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoChoice, TakesTheFirstCh347ElseTheFirstCh341a) {
  const AutoCase& c = GetParam();
  test::TempDir dir;
  std::string chip = dir.file("chip.bin");
  test::writeChipFile(chip, k128K, 0xFF);
  sim::Ch347SimSettings ch347Settings;
  // Two chip paths here against one for the CH341A, yet the count stays 1 and index 1 opens
  // nothing.
  ch347Settings.socket.chipPaths = {chip, chip};
  ch347Settings.socket.plugged = c.ch347;
  sim::Ch341aSimSettings ch341aSettings;
  ch341aSettings.socket.chipPaths = {chip};
  ch341aSettings.socket.plugged = c.ch341a;
  // Captured by reference, so the plug changes at the end of the test reach the devices. Both
  // devices are declared before `choice`, whose back ends refer to them, and so outlive it.
  sim::SimCh347Usb ch347Usb([&] { return ch347Settings; });
  sim::SimCh341aUsb ch341aUsb([&] { return ch341aSettings; });
  std::vector<std::unique_ptr<Backend>> kinds;
  // The CH347 goes in first, and the "both" case expects it to win.
  kinds.push_back(std::make_unique<UsbBackend>(kCh347Programmer, ch347Usb));
  kinds.push_back(std::make_unique<UsbBackend>(kCh341aProgrammer, ch341aUsb));
  AutoBackend choice(std::move(kinds));

  EXPECT_EQ(choice.count(), c.count);
  EXPECT_EQ(choice.open(1), nullptr);
  std::unique_ptr<Session> session = choice.open(0);
  // A session must come exactly when a programmer is counted. The "neither" case then checks that
  // there is no lock to take either.
  ASSERT_EQ(session != nullptr, c.count == 1);
  if (!session) {
    EXPECT_EQ(choice.deviceLock(0), nullptr);
    return;
  }
  EXPECT_NE(choice.deviceLock(0), nullptr);
  ProgrammerReport report;
  ASSERT_TRUE(session->programmer(report));
  EXPECT_EQ(report.backend, c.backend);
  EXPECT_TRUE(session->selfTest());
  // The handle keeps its programmer when the other kind comes or goes.
  if (report.backend == "ch347") {
    // Flips the other kind: unplugged in "both", plugged in for "only_ch347".
    ch341aSettings.socket.plugged = !c.ch341a;
  } else {
    // The harder direction: a fresh choice would now prefer the CH347, but the open session has to
    // stay on its CH341A.
    ch347Settings.socket.plugged = true;
  }
  EXPECT_TRUE(session->selfTest());
  session->close();
}

INSTANTIATE_TEST_SUITE_P(
    Auto, AutoChoice,
    ::testing::Values(AutoCase{"both", true, true, 1, "ch347"},
                      AutoCase{"only_ch347", true, false, 1, "ch347"},
                      AutoCase{"only_ch341a", false, true, 1, "ch341a"},
                      AutoCase{"neither", false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brevix::ostrave
