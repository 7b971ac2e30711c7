// The simulated FTDI MPSSE channel: set up by its vendor requests, it runs
// the command stream whatever the transfers cut it into; what it is set up
// as decides what reaches the chip (edges, bit order, pins, loopback, mode);
// what it clocks in comes in packets that start with the status bytes, at
// a send-immediate or when the latency timer runs out; on the timed model
// its clock follows the divisor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "devices/sim/ft232h_usb_sim.h"
#include "devices/sim/model_timing.h"
#include "devices/usb/ft232h_protocol.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

namespace ft232h = usb::ft232h;
using usb::UsbHandle;
using usb::UsbStatus;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kTimeout{10};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Mode 0 at the divisor, pins idle, then the bogus command.
Bytes configure(int divisor) {
  return {ft232h::kDivideBy5Off, ft232h::kAdaptiveOff, ft232h::kThreePhaseOff, ft232h::kLoopbackOff,
          ft232h::kSetDivisor, static_cast<std::uint8_t>(divisor), 0, ft232h::kSetLowPins,
          ft232h::kPinsIdle, ft232h::kPinsOut};
}

// The JEDEC id in one transaction: out by `out`, in by `in`, with pins
// `direction` while selected.
Bytes jedecCommands(std::uint8_t out = ft232h::kBytesOut, std::uint8_t in = ft232h::kBytesIn,
                    std::uint8_t direction = ft232h::kPinsOut) {
  return {ft232h::kSetLowPins, ft232h::kPinsSelected, direction, out, 0, 0, 0x9F, in, 2, 0,
          ft232h::kSetLowPins, ft232h::kPinsIdle, direction, ft232h::kSendImmediate};
}

// An exchange's IN data until `want` bytes came, the status bytes dropped.
class Collected final : public usb::InAnswers {
 public:
  explicit Collected(std::size_t want) : want_(want) {}
  UsbStatus take(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t at = 0; at < n; at += ft232h::kPacketSize) {
      std::size_t packet = std::min(ft232h::kPacketSize, n - at);
      bytes.insert(bytes.end(), data + at + 2, data + at + packet);
    }
    return bytes.size() <= want_ ? UsbStatus::Ok : UsbStatus::Failed;
  }
  std::size_t transfersDue() const override { return bytes.size() < want_ ? 1 : 0; }
  Bytes bytes;

 private:
  std::size_t want_;
};

class MpsseDeviceTest : public ::testing::Test {
 protected:
  MpsseDeviceTest() {
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    test::writeChipFile(settings_.socket.chipPaths[0], 128 * 1024, 0xFF);
    plugIn();
  }

  void plugIn() {
    handle_.reset();
    bus_ = std::make_unique<SimFt232hUsb>([this] { return settings_; });
    UsbStatus status = UsbStatus::Failed;
    handle_ = bus_->open({ft232h::kVendorId, productIdOf(settings_.model)}, 0, status);
    ASSERT_TRUE(handle_);
    ASSERT_EQ(handle_->claimInterface(wiredChannel(settings_).interface), UsbStatus::Ok);
  }
  UsbStatus request(std::uint8_t request, std::uint16_t value) {
    return handle_->controlOut(ft232h::kVendorOut, request, value,
                               wiredChannel(settings_).requestIndex, nullptr, 0, kTimeout);
  }
  void mpsseMode() {
    ASSERT_EQ(request(ft232h::kReset, ft232h::kResetChannel), UsbStatus::Ok);
    ASSERT_EQ(request(ft232h::kSetLatencyTimer, 1), UsbStatus::Ok);
    ASSERT_EQ(request(ft232h::kSetBitMode, ft232h::kBitModeMpsse << 8), UsbStatus::Ok);
  }
  void send(const Bytes& stream) {
    ASSERT_EQ(handle_->bulkWrite(wiredChannel(settings_).bulkOut, stream.data(), stream.size(), kTimeout),
              UsbStatus::Ok);
  }
  // Every IN transfer of `capacity` bytes until none comes (the status
  // bytes alone, from a channel gone quiet, end them too), or until `want`
  // bytes came (a read that finds nothing costs its time-out on the model).
  std::vector<Bytes> transfers(std::size_t capacity = 16 * 1024, std::size_t want = SIZE_MAX) {
    std::vector<Bytes> all;
    for (std::size_t total = 0; total < want;) {
      Bytes in(capacity);
      std::size_t got = 0;
      if (handle_->bulkRead(wiredChannel(settings_).bulkIn, in.data(), in.size(), got, kTimeout) !=
          UsbStatus::Ok) {
        return all;
      }
      in.resize(got);
      if (got == ft232h::kStatusBytes) return all;
      total += got;
      all.push_back(in);
    }
    return all;
  }
  // The stream in one OUT transfer while IN transfers wait, as the link
  // sends it; what it cost on the model.
  Nanos exchange(const Bytes& stream, std::size_t want, Bytes& in) {
    usb::BulkExchange x;
    x.outEndpoint = wiredChannel(settings_).bulkOut;
    x.inEndpoint = wiredChannel(settings_).bulkIn;
    x.out = stream;
    x.outLengths = {stream.size()};
    Collected answers(want);
    x.inBuffer = 16 * 1024;
    x.answers = &answers;
    ModelFigures before = bus_->figures();
    EXPECT_EQ(handle_->exchange(x, std::chrono::milliseconds(1000)), UsbStatus::Ok);
    in = answers.bytes;
    return (bus_->figures() - before).elapsed;
  }
  // The data of those transfers, every packet's status bytes dropped.
  Bytes data(std::size_t want = SIZE_MAX) {
    Bytes all;
    for (const Bytes& t : transfers(16 * 1024, want)) {
      for (std::size_t at = 0; at < t.size(); at += ft232h::kPacketSize) {
        std::size_t packet = std::min(ft232h::kPacketSize, t.size() - at);
        EXPECT_EQ(t[at], ft232h::kModemStatusIdle);
        EXPECT_EQ(t[at + 1], ft232h::kLineStatusIdle);
        all.insert(all.end(), t.begin() + static_cast<std::ptrdiff_t>(at + 2),
                   t.begin() + static_cast<std::ptrdiff_t>(at + packet));
      }
    }
    return all;
  }

  test::TempDir dir_;
  Ft232hSimSettings settings_;
  std::unique_ptr<SimFt232hUsb> bus_;
  std::unique_ptr<UsbHandle> handle_;
};

TEST_F(MpsseDeviceTest, SetUpItAnswersTheBogusCommandAndThenTheChipsId) {
  mpsseMode();
  send(concat({configure(0), {ft232h::kBogusCommand, ft232h::kSendImmediate}}));
  EXPECT_EQ(data(), (Bytes{ft232h::kBadCommand, ft232h::kBogusCommand}));
  EXPECT_DOUBLE_EQ(bus_->spiHz(), 30e6);
  // The transaction cut anywhere into transfers is the same stream.
  Bytes stream = jedecCommands();
  send(Bytes(stream.begin(), stream.begin() + 5));
  send(Bytes(stream.begin() + 5, stream.end()));
  EXPECT_EQ(data(), (Bytes{0xEF, 0x30, 0x11}));  // W25X10
  EXPECT_EQ(bus_->device().badCommands(), 1u);
  EXPECT_EQ(bus_->device().clockedUnselected(), 0u);
  EXPECT_FALSE(bus_->device().chipSelected());
}

struct Wiring {
  const char* what;
  Bytes before;  // after the set-up
  Bytes transaction;
  Bytes id;  // what then comes back; empty: nothing
};

class MpsseWirings : public MpsseDeviceTest, public ::testing::WithParamInterface<Wiring> {};

// What the channel is set up as is what the chip gets: a wrong setting
// shows as a wrong or missing id, never as the right one.
TEST_P(MpsseWirings, DecideWhatTheChipSees) {
  mpsseMode();
  send(concat({configure(0), GetParam().before, GetParam().transaction}));
  EXPECT_EQ(data(), GetParam().id);
}

namespace f = ft232h;
const Bytes kId{0xEF, 0x30, 0x11};  // W25X10
const Bytes kNone{0xFF, 0xFF, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Setups, MpsseWirings,
    ::testing::Values(
        Wiring{"mode0_msb_first", {}, jedecCommands(), kId},
        Wiring{"mode3_clock_idles_high",
               {f::kSetLowPins, f::kPinsIdle | f::kPinSck, f::kPinsOut}, jedecCommands(), kId},
        Wiring{"out_on_the_rising_edge", {}, jedecCommands(f::kShiftWrite), kNone},
        Wiring{"in_on_the_falling_edge", {},
               jedecCommands(f::kBytesOut, f::kShiftRead | f::kShiftReadFalling),
               {0xF7, 0x98, 0x88}},
        Wiring{"lsb_first", {},
               jedecCommands(f::kBytesOut | f::kShiftLsbFirst, f::kBytesIn | f::kShiftLsbFirst),
               kNone},
        Wiring{"cs_not_driven", {},
               jedecCommands(f::kBytesOut, f::kBytesIn, f::kPinSck | f::kPinMosi), kNone},
        Wiring{"miso_driven", {},
               jedecCommands(f::kBytesOut, f::kBytesIn, f::kPinsOut | f::kPinMiso), kNone},
        Wiring{"loopback", {f::kLoopbackOn}, jedecCommands(), {0x00, 0x00, 0x00}},
        Wiring{"unknown_opcode", {0xAB}, jedecCommands(), {f::kBadCommand, 0xAB, 0xEF, 0x30, 0x11}},
        Wiring{"adaptive_clocking_stalls", {f::kAdaptiveOn}, jedecCommands(), {}},
        Wiring{"wait_on_a_pin_stalls", {0x88}, jedecCommands(), {}}),
    [](const auto& info) { return std::string(info.param.what); });

// Outside MPSSE mode the stream reaches nothing.
TEST_F(MpsseDeviceTest, OutsideMpsseModeNothingAnswers) {
  ASSERT_EQ(request(ft232h::kReset, ft232h::kResetChannel), UsbStatus::Ok);
  send(concat({configure(0), jedecCommands()}));
  EXPECT_TRUE(transfers().empty());
  EXPECT_GT(bus_->device().ignoredBytes(), 0u);
  // The requests of another channel stall; so does a latency of 0.
  EXPECT_EQ(handle_->controlOut(ft232h::kVendorOut, ft232h::kReset, 0, 2, nullptr, 0, kTimeout),
            UsbStatus::Stall);
  EXPECT_EQ(request(ft232h::kSetLatencyTimer, 0), UsbStatus::Stall);
  EXPECT_EQ(request(0x55, 0), UsbStatus::Stall);
}

// 510 bytes a packet after the two status bytes; a transfer takes full
// packets until a short one, or until its buffer is full; one that a full
// packet left open ends with the latency timer's status bytes.
TEST_F(MpsseDeviceTest, ReadsComeInPacketsOf510BytesBehindTheStatusBytes) {
  mpsseMode();
  send(configure(0));
  Bytes read{ft232h::kSetLowPins, ft232h::kPinsSelected, ft232h::kPinsOut, ft232h::kBytesOut, 3, 0,
             0x03, 0, 0, 0, ft232h::kBytesIn, 0xAF, 0x04,  // 1200 bytes
             ft232h::kSetLowPins, ft232h::kPinsIdle, ft232h::kPinsOut, ft232h::kSendImmediate};
  send(read);
  std::vector<Bytes> whole = transfers();
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].size(), 512u + 512u + 2u + 180u);
  send(read);
  std::vector<Bytes> packets = transfers(ft232h::kPacketSize);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[2].size(), 182u);
  send(read);
  EXPECT_EQ(data(), Bytes(1200, 0xFF));
  read[11] = 0xFB;  // 1020 bytes: two full packets
  read[12] = 0x03;
  send(read);
  Bytes in(16 * 1024);
  std::size_t got = 0;
  ASSERT_EQ(handle_->bulkRead(ft232h::kChannelA.bulkIn, in.data(), in.size(), got, kTimeout),
            UsbStatus::Ok);
  ASSERT_EQ(got, 512u + 512u + 2u);
  EXPECT_EQ(in[1024], ft232h::kModemStatusIdle);
  EXPECT_EQ(in[1025], ft232h::kLineStatusIdle);
}

// Bytes held without a send-immediate go when the latency timer runs out:
// that costs the read the timer's time on the model.
TEST_F(MpsseDeviceTest, WithoutASendImmediateTheLatencyTimerSendsWhatIsHeld) {
  mpsseMode();
  ASSERT_EQ(request(ft232h::kSetLatencyTimer, 5), UsbStatus::Ok);
  send(configure(0));
  Bytes jedec = jedecCommands();
  for (bool flushed : {true, false}) {
    SCOPED_TRACE(flushed ? "send-immediate" : "latency timer");
    Bytes stream = jedec;
    if (!flushed) stream.pop_back();
    Bytes id;
    Nanos took = exchange(stream, 3, id);
    EXPECT_EQ(id, (Bytes{0xEF, 0x30, 0x11}));
    if (flushed) {
      EXPECT_LT(took, 1'000'000);
    } else {
      EXPECT_GE(took, 5'000'000);
      EXPECT_LT(took, 6'000'000);
    }
  }
}

// An 8 KiB read in one exchange: a round trip, then its SPI bytes at the
// clock the divisor gives (the 12 MHz base while the divide-by-5 is on),
// each packet crossing as it fills.
TEST_F(MpsseDeviceTest, AReadTakesItsSpiTimeAtTheClockSetUp) {
  for (SimProfile profile : {SimProfile::Ideal, SimProfile::Calibrated}) {
    settings_.profile = profile;
    plugIn();
    mpsseMode();
    const ProgrammerTiming row = bus_->timing();
    for (int divisor : {0, 1, 2, 29}) {
      for (bool divideBy5 : {false, true}) {
        SCOPED_TRACE(std::string(profileName(profile)) + " divisor " + std::to_string(divisor) +
                     (divideBy5 ? " divided by 5" : ""));
        Bytes setup = configure(divisor);
        if (divideBy5) setup[0] = ft232h::kDivideBy5On;
        send(setup);
        double hz = ft232h::clockHz(divisor, divideBy5);
        EXPECT_DOUBLE_EQ(bus_->spiHz(), hz);
        Bytes back;
        Nanos took = exchange({ft232h::kSetLowPins, ft232h::kPinsSelected, ft232h::kPinsOut,
                               ft232h::kBytesOut, 4, 0, 0x0B, 0, 0, 0, 0xFF, ft232h::kBytesIn, 0xFF,
                               0x1F, ft232h::kSetLowPins, ft232h::kPinsIdle, ft232h::kPinsOut,
                               ft232h::kSendImmediate},
                              8192, back);
        EXPECT_EQ(back, Bytes(8192, 0xFF));
        ProgrammerTiming atClock = row;
        atClock.spiHz = hz;  // the model's byte time, rounded as it rounds it
        Nanos least = row.bus.roundTrip + spiTime(atClock, 8192 + 5);
        EXPECT_GE(took, least);
        EXPECT_LE(took, least + busTime(row, 3 * ft232h::kPacketSize));  // the last packet, the stream in
      }
    }
  }
}

// An FT2232H wired on channel B answers there: its interface, endpoints
// and request index; channel A is not there.
TEST_F(MpsseDeviceTest, AChannelBIsReachedOnItsOwnInterfaceEndpointsAndIndex) {
  settings_.model = Ft232hModel::Ft2232h;
  settings_.channelB = true;
  plugIn();
  EXPECT_EQ(handle_->controlOut(ft232h::kVendorOut, ft232h::kReset, 0, ft232h::kChannelA.requestIndex,
                                nullptr, 0, kTimeout),
            UsbStatus::Stall);
  mpsseMode();
  send(concat({configure(0), jedecCommands()}));
  EXPECT_EQ(data(), (Bytes{0xEF, 0x30, 0x11}));
  const Bytes stream = jedecCommands();
  EXPECT_EQ(handle_->bulkWrite(ft232h::kChannelA.bulkOut, stream.data(), stream.size(), kTimeout),
            UsbStatus::Stall);
  EXPECT_EQ(handle_->claimInterface(ft232h::kChannelA.interface), UsbStatus::NotFound);
}

}  // namespace
}  // namespace brevix::sim
