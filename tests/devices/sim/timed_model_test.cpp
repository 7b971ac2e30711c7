// The timed model: when queued transfers cross the bus and run on the
// device (what a device that cannot overlap costs, frames, the host's IN
// queue), how long a chip stays busy on the modelled clock, what polling
// it costs on each profile, the choice of profile, and the report line of
// a connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/model_report.h"
#include "devices/sim/spi_flash_chip.h"
#include "devices/sim/usb_schedule.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ch347_protocol.h"
#include "tests/devices/chip_files.h"
#include "tests/support/sim_settings.h"

namespace brevix::sim {
namespace {

namespace ch341a = usb::ch341a;
namespace ch347 = usb::ch347;
using usb::BulkExchange;
using usb::UsbHandle;
using usb::UsbStatus;

using Bytes = std::vector<std::uint8_t>;
constexpr Nanos kUs = 1000;

// ---- the schedule of an exchange ---------------------------------------------------

// Round numbers: a byte on the bus takes 1 us, on SPI 8 us.
constexpr UsbBusTiming kEvenBus{"even", 8e6, 0, 1000 * kUs};
// A host controller that starts a transfer handed over at the next 1 ms
// frame, its host reacting in 50 us.
constexpr UsbBusTiming kFramedBus{"framed", 8e6, 0, 50 * kUs, 1000 * kUs};
constexpr ProgrammerTiming kBuffered{"buffered", kEvenBus, 32, 1e6, 1, 2};
constexpr ProgrammerTiming kUnbuffered{"unbuffered", kEvenBus, 32, 1e6, 0, 1};
constexpr ProgrammerTiming kSlowFirmware{"slow firmware", kEvenBus, 32, 1e6, 0, 1, 10 * kUs};
constexpr ProgrammerTiming kFramed{"framed", kFramedBus, 32, 1e6, 0, 1};

struct ScheduleCase {
  const char* what;
  const ProgrammerTiming* timing;
  int exchanges;  // the ten packets in one exchange, or one each
  HostQueue queue;
  Nanos expected;
};

class Schedules : public ::testing::TestWithParam<ScheduleCase> {};

// Ten stream packets of 31 bytes (248 us on the device each), answered by
// 31 bytes each.
TEST_P(Schedules, TenPacketsTakeWhatTheirOverlapAllows) {
  const ScheduleCase& c = GetParam();
  ModelClock clock(*c.timing);
  int perExchange = 10 / c.exchanges;
  for (int e = 0; e < c.exchanges; ++e) {
    ExchangeSchedule schedule(clock, c.queue);
    for (int p = 0; p < perExchange; ++p) schedule.run(32, 31 * 8 * kUs, 31);
    schedule.finish();
  }
  EXPECT_EQ(clock.hostNow(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Model, Schedules,
    ::testing::Values(
        // One round trip, the first packet in, ten on the device, the last
        // answer out: every other packet crosses while the device works.
        ScheduleCase{"QueuedOverlap", &kBuffered, 1, {}, (1000 + 32 + 10 * 248 + 31) * kUs},
        // A device that takes nothing while it works puts bus and device
        // one after the other: each packet costs its whole latency.
        ScheduleCase{"UnbufferedDeviceSerialises", &kUnbuffered, 1, {},
                     (1000 + 10 * (32 + 248 + 31)) * kUs},
        // Its firmware's time a packet comes on top.
        ScheduleCase{"FirmwareTimeEachPacket", &kSlowFirmware, 1, {},
                     (1000 + 10 * (32 + 248 + 10 + 31)) * kUs},
        // Each exchange that waits on the one before pays a round trip.
        ScheduleCase{"RoundTripEach", &kBuffered, 10, {}, 10 * (1000 + 32 + 248 + 31) * kUs},
        // Where transfers start at frames, a waited-on exchange gets one a
        // frame: the tenth starts at 10 ms.
        ScheduleCase{"OneWaitedOnExchangeAFrame", &kFramed, 10, {}, (10'000 + 32 + 248 + 31) * kUs},
        // One IN transfer kept handed over: each reply after the first
        // waits for the frame after the one before it was read.
        ScheduleCase{"OneInTransferAtATime", &kFramed, 1, HostQueue{1},
                     (10'000 + 31) * kUs},
        // Two kept handed over: the device runs ahead by one reply, so two
        // replies a frame.
        ScheduleCase{"TwoInTransfersAtATime", &kFramed, 1, HostQueue{2},
                     (5'000 + 31 + 248 + 31) * kUs}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Schedule, ATimedOutExchangeCostsItsTimeOutAndTheDeviceKeepsItsWork) {
  ModelClock clock(kBuffered);
  ExchangeSchedule schedule(clock);
  Nanos begins = schedule.run(32, 248 * kUs, 31);
  schedule.timedOut(50'000 * kUs);
  EXPECT_EQ(begins, (1000 + 32) * kUs);
  EXPECT_EQ(clock.hostNow(), 50'000 * kUs);
  EXPECT_EQ(clock.engineFree(), (1000 + 32 + 248) * kUs);
}

// A synchronous write, then reads of one answer of 1000 bytes in a 512-
// and a 488-byte transfer, the second handed over a round trip after the
// first ended; the device answers only once its OUT packet is in.
TEST(Schedule, AnAnswerReadInPiecesPaysARoundTripAPiece) {
  ModelClock clock(kUnbuffered);
  ExchangeSchedule schedule(clock, HostQueue{1, true});
  schedule.inTransfers({512, 488});
  Nanos runs = schedule.run(7, 100 * kUs, 1000);
  schedule.finish();
  EXPECT_EQ(runs, (1000 + 7) * kUs);
  // The first read is handed over once the write is done, a round trip on.
  const Nanos firstRead = std::max(runs + 100 * kUs, (1000 + 7 + 1000) * kUs);
  EXPECT_EQ(clock.hostNow(), firstRead + (512 + 1000 + 488) * kUs);
}

// ---- the chip on the clock ----------------------------------------------------------

class ManualClock final : public SpiClock {
 public:
  Nanos now() const override { return at; }
  Nanos byteTime() const override { return kUs; }
  void chipBusy(Nanos duration) override { busy += duration; }
  Nanos at = 0;
  Nanos busy = 0;
};

class TimedChip : public ::testing::Test {
 protected:
  SpiFlashChip& load(std::uint32_t jedec, ChipTimes times, bool failingErase = false) {
    const chips::ChipInfo* part = chips::findChip(jedec);
    path_ = dir_.file("chip.bin");
    test::writeChipFile(path_, part->size, 0xFF);
    ChipOptions options;
    options.clock = &clock_;
    options.times = times;
    options.jedecId = jedec;
    options.status = 0;
    options.failingErase = failingErase;
    std::string error;
    chip_ = SpiFlashChip::open(path_, options, &error);
    if (!chip_) ADD_FAILURE() << error;
    return *chip_;
  }
  // One transaction starting at `t`; chip select rises after its bytes.
  Bytes spiAt(Nanos t, const Bytes& out, std::size_t replyBytes = 0) {
    Bytes mosi = out;
    mosi.resize(out.size() + replyBytes, 0xFF);
    Bytes miso(mosi.size());
    clock_.at = t;
    chip_->select();
    chip_->transfer(mosi.data(), miso.data(), mosi.size());
    clock_.at = t + static_cast<Nanos>(mosi.size()) * kUs;
    chip_->deselect();
    return Bytes(miso.begin() + static_cast<std::ptrdiff_t>(out.size()), miso.end());
  }
  // The status byte clocked at `t`.
  std::uint8_t statusAt(Nanos t) { return spiAt(t - kUs, {spi25::kReadStatus}, 1)[0]; }

  test::TempDir dir_;
  std::string path_;
  ManualClock clock_;
  std::unique_ptr<SpiFlashChip> chip_;
};

struct BusyCase {
  const char* what;
  Bytes command;
  chips::BusyTime chips::ChipTimings::*time;
};

class BusyTimes : public TimedChip,
                  public ::testing::WithParamInterface<std::tuple<BusyCase, ChipTimes>> {};

// WIP (and WEL) last exactly the datasheet's time from chip select rising.
TEST_P(BusyTimes, LastTheDatasheetTimeOnTheClock) {
  const auto& [c, times] = GetParam();
  load(0xEF4017, times);  // W25Q64JV
  const chips::BusyTime& figure = chip_->part().timings->*c.time;
  const Nanos d = (times == ChipTimes::Maximum ? figure.maximumUs : figure.typicalUs) * kUs;
  spiAt(0, {spi25::kWriteEnable});
  Bytes command = c.command;
  spiAt(10 * kUs, command);
  const Nanos began = (10 + static_cast<Nanos>(command.size())) * kUs;
  EXPECT_EQ(statusAt(began + d - kUs), spi25::kStatusBusy | spi25::kStatusWriteEnabled);
  EXPECT_EQ(statusAt(began + d), 0x00);
  EXPECT_EQ(clock_.busy, d);
}

BusyCase pageCase() {
  Bytes page{spi25::kPageProgram, 0x00, 0x10, 0x00};
  page.resize(4 + 256, 0x5A);
  return {"PageProgram", page, &chips::ChipTimings::pageProgram};
}

INSTANTIATE_TEST_SUITE_P(
    Model, BusyTimes,
    ::testing::Combine(
        ::testing::Values(pageCase(),
                          BusyCase{"SectorErase", {spi25::kSectorErase, 0x00, 0x10, 0x00},
                                   &chips::ChipTimings::sectorErase},
                          BusyCase{"BlockErase32", {spi25::kBlockErase32, 0x01, 0x00, 0x00},
                                   &chips::ChipTimings::blockErase32},
                          BusyCase{"BlockErase", {spi25::kBlockErase64, 0x01, 0x00, 0x00},
                                   &chips::ChipTimings::blockErase},
                          BusyCase{"ChipErase", {spi25::kChipErase}, &chips::ChipTimings::chipErase},
                          BusyCase{"StatusWrite", {spi25::kWriteStatus, 0x00, 0x00},
                                   &chips::ChipTimings::statusWrite}),
        ::testing::Values(ChipTimes::Typical, ChipTimes::Maximum)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) +
             (std::get<1>(info.param) == ChipTimes::Maximum ? "Maximum" : "Typical");
    });

// One long status read shows busy up to the byte clocked when the time has
// passed, and idle from there; a busy chip ignores what is not a status read.
TEST_F(TimedChip, ALongStatusReadTurnsIdleAtTheByteTheTimePasses) {
  load(0xEF4017, ChipTimes::Typical);
  spiAt(0, {spi25::kWriteEnable});
  Bytes page{spi25::kPageProgram, 0, 0, 0, 0x12};
  spiAt(0, page);
  const Nanos began = 5 * kUs;
  const Nanos d = 400 * kUs;
  EXPECT_EQ(spiAt(began + 10 * kUs, {spi25::kJedecId}, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  // Status byte i is clocked at (start + 1 + i) us.
  Bytes polls = spiAt(began + d - 4 * kUs, {spi25::kReadStatus}, 6);
  EXPECT_EQ(polls, (Bytes{3, 3, 3, 0, 0, 0}));
  EXPECT_EQ(test::readBytes(path_, 0, 1), Bytes{0x12});
}

TEST_F(TimedChip, APageProgrammedTwiceSinceItsEraseIsCounted) {
  load(0xEF4017, ChipTimes::Typical);
  Nanos t = 0;
  auto program = [&](std::uint32_t address) {
    spiAt(t, {spi25::kWriteEnable});
    spiAt(t + 10 * kUs, {spi25::kPageProgram, static_cast<std::uint8_t>(address >> 16),
                         static_cast<std::uint8_t>(address >> 8), 0x00, 0x00});
    t += 10'000 * kUs;
  };
  program(0x000100);
  program(0x000200);
  EXPECT_EQ(chip_->reprogrammedPages(), 0u);
  program(0x000100);
  EXPECT_EQ(chip_->reprogrammedPages(), 1u);
  spiAt(t, {spi25::kWriteEnable});
  spiAt(t + 10 * kUs, {spi25::kSectorErase, 0x00, 0x00, 0x00});
  t += 1'000'000 * kUs;
  program(0x000100);
  EXPECT_EQ(chip_->reprogrammedPages(), 1u);
  EXPECT_EQ(chip_->pagePrograms(), 4u);
}

struct FailFlagCase {
  const char* what;
  std::uint32_t jedec;
};

class EraseFailFlags : public TimedChip, public ::testing::WithParamInterface<FailFlagCase> {};

// Where a part has an erase-fail flag, a failed erase leaves the cells and
// raises it; the part's clear command (or its next good erase) drops it.
TEST_P(EraseFailFlags, ShowAFailedEraseUntilCleared) {
  load(GetParam().jedec, ChipTimes::Typical, true);
  const chips::EraseFailFlag flag = chip_->part().eraseFail;
  ASSERT_NE(flag.readOpcode, 0);
  test::writeBytes(path_, 0, Bytes(16, 0x00));
  spiAt(0, {spi25::kWriteEnable});
  spiAt(10 * kUs, {spi25::kChipErase});
  const Nanos after = 11 * kUs + busyTime(chip_->part().timings->chipErase, ChipTimes::Typical);
  std::uint8_t shown = spiAt(after, {flag.readOpcode}, 1)[0];
  EXPECT_EQ(shown & flag.mask, flag.mask);
  EXPECT_EQ(test::readBytes(path_, 0, 16), Bytes(16, 0x00));
  if (flag.readOpcode == spi25::kReadStatus) {
    // This part stays busy with its flag up.
    EXPECT_EQ(shown & spi25::kStatusBusy, spi25::kStatusBusy);
  }
  if (flag.clearOpcode != 0) {
    spiAt(after + 10 * kUs, {flag.clearOpcode});
    EXPECT_EQ(spiAt(after + 20 * kUs, {flag.readOpcode}, 1)[0] & (flag.mask | spi25::kStatusBusy),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, EraseFailFlags,
                         ::testing::Values(FailFlagCase{"MX25L12835F", 0xC22018},
                                           FailFlagCase{"N25Q128A", 0x20BA18},
                                           FailFlagCase{"S25FL128S", 0x012018}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- the simulated CH341A on the clock -----------------------------------------------

Bytes padded(Bytes packet) {
  packet.resize(ch341a::kPacketSize, 0x00);
  return packet;
}

constexpr std::uint8_t kSelect[] = {ch341a::kUioStream, 0xB7, 0xB7, 0xB7, 0xB6, ch341a::kUioEnd};

// A transaction: the pin packet, then `bytes` in stream packets; the short
// last packet ends its transfer.
void addTransaction(BulkExchange& x, usb::ExactAnswers& answers, const Bytes& bytes) {
  Bytes out = padded(Bytes(std::begin(kSelect), std::end(kSelect)));
  for (std::size_t at = 0; at < bytes.size(); at += 31) {
    std::size_t n = std::min<std::size_t>(31, bytes.size() - at);
    out.push_back(ch341a::kSpiStream);
    for (std::size_t i = 0; i < n; ++i) out.push_back(ch341a::reverseBits(bytes[at + i]));
    answers.lengths.push_back(n);
  }
  x.out.insert(x.out.end(), out.begin(), out.end());
  x.outLengths.push_back(out.size());
}

// What a transfer that waits on the one before costs at least.
Nanos waitedOn(const ProgrammerTiming& timing) {
  return std::max(timing.bus.roundTrip, timing.bus.frame);
}

class TimedCh341a : public ::testing::TestWithParam<SimProfile> {
 protected:
  TimedCh341a() {
    settings_.profile = GetParam();
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    settings_.socket.jedecIds = {0xEF4017};
    test::writeChipFile(settings_.socket.chipPaths[0], 8 << 20, 0xFF);
    usb_ = std::make_unique<SimCh341aUsb>([this] { return settings_; });
    UsbStatus status = UsbStatus::Failed;
    handle_ = usb_->open({ch341a::kVendorId, ch341a::kSpiModeProductId}, 0, status);
    EXPECT_EQ(handle_->claimInterface(0), UsbStatus::Ok);
    const Bytes enable{0xAB, 0xB7, 0x7F, 0x20};
    EXPECT_EQ(handle_->bulkWrite(ch341a::kBulkOut, enable.data(), enable.size(), kTimeout),
              UsbStatus::Ok);
  }
  const ProgrammerTiming& timing() const { return usb_->timing(); }
  // The answers stay in answers_ until the next one.
  BulkExchange exchange(const std::vector<Bytes>& transactions) {
    BulkExchange x;
    x.outEndpoint = ch341a::kBulkOut;
    x.inEndpoint = ch341a::kBulkIn;
    x.inBuffer = ch341a::kPacketSize;
    answers_.clear();
    x.answers = &answers_;
    for (const Bytes& t : transactions) addTransaction(x, answers_, t);
    EXPECT_EQ(handle_->exchange(x, kTimeout), UsbStatus::Ok);
    return x;
  }

  static constexpr std::chrono::milliseconds kTimeout{1000};
  test::TempDir dir_;
  Ch341aSimSettings settings_;
  std::unique_ptr<SimCh341aUsb> usb_;
  std::unique_ptr<UsbHandle> handle_;
  usb::ExactAnswers answers_;
};

// The host-side driver reports the clock the calibrated device shifts at;
// the ideal device shifts at the quoted one, which the driver's status
// polls are sized by.
TEST(Ch341aTimingRow, RunsTheDeviceAtTheClockTheDriverStates) {
  EXPECT_EQ(&kCh341aTiming, &kCh341aCalibrated);
  EXPECT_EQ(kCh341aCalibrated.spiHz, ch341a::kSpiClockHz);
  EXPECT_EQ(kCh341aIdeal.spiHz, ch341a::kQuotedSpiClockHz);
  EXPECT_GT(ch341a::kQuotedSpiClockHz, ch341a::kSpiClockHz);
  EXPECT_EQ(kCh341aCalibrated.packetSize, ch341a::kPacketSize);
  EXPECT_EQ(kCh341aIdeal.packetSize, ch341a::kPacketSize);
}

// A read of 8 KiB in one exchange costs its SPI bytes and one waited-on
// start; where the device runs ahead (ideal) little else, where it does
// one thing at a time (calibrated) each packet's crossings and firmware
// too. The figures count its transfers and bytes.
TEST_P(TimedCh341a, ABlockReadCostsWhatItsDeviceCannotOverlap) {
  ModelFigures before = usb_->figures();
  Bytes read{spi25::kFastRead, 0, 0, 0, 0xFF};
  read.resize(5 + 8192, 0xFF);
  BulkExchange x = exchange({read});
  ModelFigures cost = usb_->figures() - before;
  EXPECT_EQ(cost.spiBytes, read.size());
  EXPECT_EQ(cost.usbTransfers, x.outLengths.size() + answers_.lengths.size());
  const ProgrammerTiming& t = timing();
  Nanos least = spiTime(t, read.size()) + t.bus.roundTrip;
  if (t.outBuffers == 0) {
    const auto packets = static_cast<Nanos>(answers_.lengths.size());
    least += packets * (t.packetTime + busTime(t, 32) + busTime(t, 31)) - busTime(t, 32) -
             busTime(t, 31);  // the last one partly
  }
  EXPECT_GE(cost.elapsed, least);
  EXPECT_LT(cost.elapsed, least + 200 * kUs + t.bus.frame);  // at most a frame's wait to start
  EXPECT_EQ(cost.busy, 0);
}

// Polling a sector erase: the wait is the chip's time, paid in exchanges.
TEST_P(TimedCh341a, PollingABusyChipCostsTheTransfersItTakes) {
  exchange({{spi25::kWriteEnable}, {spi25::kSectorErase, 0, 0, 0}});
  ModelFigures before = usb_->figures();
  int polls = 0;
  for (bool busy = true; busy && polls < 1000; ++polls) {
    Bytes status(1 + 30, 0xFF);
    status[0] = spi25::kReadStatus;
    exchange({status});
    busy = (ch341a::reverseBits(answers_.in.back()) & spi25::kStatusBusy) != 0;
  }
  ModelFigures cost = usb_->figures() - before;
  Nanos erase = busyTime(chips::findChip(0xEF4017)->timings->sectorErase, ChipTimes::Typical);
  EXPECT_GE(cost.elapsed, erase - 2 * waitedOn(timing()));
  EXPECT_LT(cost.elapsed, erase + 2 * waitedOn(timing()));
  EXPECT_EQ(cost.usbTransfers, 2u * static_cast<std::uint64_t>(polls));  // one OUT, one IN
  EXPECT_GT(polls, 30);
}

INSTANTIATE_TEST_SUITE_P(Profiles, TimedCh341a,
                         ::testing::Values(SimProfile::Calibrated, SimProfile::Ideal),
                         [](const auto& info) { return std::string(profileName(info.param)); });

// ---- the profiles ------------------------------------------------------------------------

// The calibrated row cannot overlap: a stream packet costs its OUT packet,
// its SPI bytes, its firmware time and its reply in turn; a waited-on
// transfer costs a frame. The ideal row keeps the older assumptions.
TEST(Profiles, TheRowsSayWhatEachDeviceCanOverlap) {
  EXPECT_EQ(&ch341aTiming(SimProfile::Calibrated), &kCh341aCalibrated);
  EXPECT_EQ(&ch341aTiming(SimProfile::Ideal), &kCh341aIdeal);
  EXPECT_EQ(&ch347Timing(SimProfile::Calibrated), &kCh347Calibrated);
  EXPECT_EQ(&ch347Timing(SimProfile::Ideal), &kCh347Ideal);
  for (const ProgrammerTiming* row : {&kCh341aCalibrated, &kCh347Calibrated}) {
    EXPECT_EQ(row->outBuffers, 0u) << row->name;
    EXPECT_EQ(row->replyBuffers, 1u) << row->name;
    EXPECT_GT(row->packetTime, 0) << row->name;
  }
  EXPECT_EQ(kCh341aCalibrated.bus.frame, 1'000'000);
  EXPECT_DOUBLE_EQ(kCh341aCalibrated.spiHz, 1.4e6);
  EXPECT_DOUBLE_EQ(kCh341aIdeal.spiHz, 1.5e6);
  EXPECT_EQ(kCh341aIdeal.bus.frame, 0);
  EXPECT_EQ(kCh341aIdeal.outBuffers, 1u);
  EXPECT_EQ(kCh341aIdeal.replyBuffers, 2u);

  ModelClock clock(kCh341aCalibrated);
  ExchangeSchedule schedule(clock);
  schedule.run(32, spiTime(kCh341aCalibrated, 31), 31);
  schedule.run(32, spiTime(kCh341aCalibrated, 31), 31);
  schedule.finish();
  const Nanos packet = busTime(kCh341aCalibrated, 32) + spiTime(kCh341aCalibrated, 31) +
                       kCh341aCalibrated.packetTime + busTime(kCh341aCalibrated, 31);
  EXPECT_EQ(clock.hostNow(), kCh341aCalibrated.bus.frame + 2 * packet);
}

TEST(Profiles, NamesReadBack) {
  for (SimProfile p : {SimProfile::Calibrated, SimProfile::Ideal}) {
    EXPECT_EQ(profileNamed(profileName(p)), p);
  }
  EXPECT_FALSE(profileNamed(""));
  EXPECT_FALSE(profileNamed("Ideal"));
}

// The variable picks the row; unset or a bad text is calibrated, a bad text
// said once on stderr.
TEST(Profiles, TheVariableChoosesTheRow) {
  struct Case {
    const char* text;  // null: unset
    SimProfile profile;
    bool said;
  } cases[] = {{nullptr, SimProfile::Calibrated, false}, {"", SimProfile::Calibrated, false},
               {"ideal", SimProfile::Ideal, false}, {"calibrated", SimProfile::Calibrated, false},
               {"fast", SimProfile::Calibrated, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    test::SimSettings sim;
    if (c.text != nullptr) {
      sim.set(test::SimSetting::ch341aProfile, c.text).set(test::SimSetting::ch347Profile, c.text);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ch341aSimSettingsFromEnvironment().profile, c.profile);
    EXPECT_EQ(ch347SimSettingsFromEnvironment().profile, c.profile);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("OSTRAVE_CH341A_SIM_PROFILE 'fast' is not calibrated or ideal") !=
                  std::string::npos,
              c.said)
        << said;
    EXPECT_EQ(said.find("OSTRAVE_CH347_SIM_PROFILE") != std::string::npos, c.said) << said;
  }
}

// A board takes the row of its settings' profile when it is plugged in,
// and keeps it until it is plugged in again.
TEST(Profiles, ABoardKeepsTheRowItWasPluggedInWith) {
  test::TempDir dir;
  Ch341aSimSettings ch341a;
  ch341a.socket.chipPaths = {dir.file("a.bin")};
  Ch347SimSettings ch347;
  ch347.socket.chipPaths = {dir.file("b.bin")};
  ch341a.profile = ch347.profile = SimProfile::Ideal;
  SimCh341aUsb ch341aUsb([&] { return ch341a; });
  SimCh347Usb ch347Usb([&] { return ch347; });
  ASSERT_EQ(ch341aUsb.count({ch341a::kVendorId, ch341a::kSpiModeProductId}), 1);
  ASSERT_EQ(ch347Usb.count({ch347::kVendorId, ch347::kCh347tProductId}), 1);
  EXPECT_EQ(&ch341aUsb.timing(), &kCh341aIdeal);
  EXPECT_EQ(ch347Usb.timing().packetTime, kCh347Ideal.packetTime);

  ch341a.profile = ch347.profile = SimProfile::Calibrated;
  ch341aUsb.count({ch341a::kVendorId, ch341a::kSpiModeProductId});
  ch347Usb.count({ch347::kVendorId, ch347::kCh347tProductId});
  EXPECT_EQ(&ch341aUsb.timing(), &kCh341aIdeal);
  EXPECT_EQ(ch347Usb.timing().packetTime, kCh347Ideal.packetTime);

  ch341a.socket.plugged = ch347.socket.plugged = false;
  ch341aUsb.count({ch341a::kVendorId, ch341a::kSpiModeProductId});
  ch347Usb.count({ch347::kVendorId, ch347::kCh347tProductId});
  ch341a.socket.plugged = ch347.socket.plugged = true;
  ch341aUsb.count({ch341a::kVendorId, ch341a::kSpiModeProductId});
  ch347Usb.count({ch347::kVendorId, ch347::kCh347tProductId});
  EXPECT_EQ(&ch341aUsb.timing(), &kCh341aCalibrated);
  EXPECT_EQ(ch347Usb.timing().packetTime, kCh347Calibrated.packetTime);
  EXPECT_EQ(ch347Usb.timing().bus.roundTrip, kCh347Calibrated.bus.roundTrip);
}

// ---- the report line -------------------------------------------------------------------

TEST(ModelReport, ALineReadsBackAndAppendsToAFileOneLineACall) {
  ModelFigures figures{123'456'789'000, 991646, 22997964, 33'110'000'000};
  std::string line = reportLine(figures);
  EXPECT_EQ(line,
            "modelled_seconds=123.456789 usb_transfers=991646 spi_bytes=22997964 "
            "busy_seconds=33.110000");
  auto back = parseReportLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->elapsed, figures.elapsed);
  EXPECT_EQ(back->usbTransfers, figures.usbTransfers);
  EXPECT_EQ(back->spiBytes, figures.spiBytes);
  EXPECT_EQ(back->busy, figures.busy);
  EXPECT_FALSE(parseReportLine(line + " more"));
  EXPECT_FALSE(parseReportLine("modelled_seconds=1"));

  test::TempDir dir;
  std::string path = dir.file("report.txt");
  std::string error;
  ASSERT_TRUE(appendReport(path, figures, &error)) << error;
  ASSERT_TRUE(appendReport(path, {}, &error)) << error;
  std::ifstream in(path);
  std::string first;
  std::string second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, line);
  EXPECT_EQ(second, reportLine({}));
}

TEST(ModelReport, WhatCannotTakeALineIsRefusedWithoutBlocking) {
  test::TempDir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.path(), dir.file("missing/report.txt")}) {
    std::string error;
    EXPECT_FALSE(appendReport(path, {}, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace brevix::sim
