// The simulated CH347: it takes only well-formed frames, one a transfer;
// its configuration decides what reaches the chip (chip-select polarity,
// bit order, mode); and on the timed model its SPI clock follows the
// configuration while high-speed transfers overlap.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/sim/ch347_device.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/model_timing.h"
#include "devices/usb/ch347_protocol.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

namespace ch347 = usb::ch347;
using usb::BulkExchange;
using usb::UsbHandle;
using usb::UsbStatus;

using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::uint8_t command, Bytes payload) {
  Bytes out{command, static_cast<std::uint8_t>(payload.size() & 0xFF),
            static_cast<std::uint8_t>(payload.size() >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes config(int divisor, std::uint16_t bitOrder = 0, std::uint8_t csPolarity = 0,
             std::uint16_t polarity = 0) {
  Bytes payload(ch347::kConfigPayload, 0);
  payload[ch347::kCfgMasterMode] = 0x04;
  payload[ch347::kCfgMasterMode + 1] = 0x01;
  payload[ch347::kCfgPolarity] = static_cast<std::uint8_t>(polarity);
  payload[ch347::kCfgDivisor] = static_cast<std::uint8_t>(divisor << 3);
  payload[ch347::kCfgBitOrder] = static_cast<std::uint8_t>(bitOrder);
  payload[ch347::kCfgOutByte] = 0xFF;
  payload[ch347::kCfgCsPolarity] = csPolarity;
  return frame(ch347::kSetConfig, payload);
}

Bytes cs(bool asserted) {
  Bytes payload(ch347::kChipSelectPayload, 0);
  payload[0] = asserted ? 0x80 : 0xC0;
  return frame(ch347::kChipSelect, payload);
}

class Ch347DeviceTest : public ::testing::Test {
 protected:
  Ch347DeviceTest() {
    settings_.socket.chipPaths = {dir_.file("chip.bin")};
    test::writeChipFile(settings_.socket.chipPaths[0], 128 * 1024, 0xFF);
    bus_ = std::make_unique<SimCh347Usb>([this] { return settings_; });
    UsbStatus status = UsbStatus::Ok;
    handle_ = bus_->open({ch347::kVendorId, ch347::kCh347tProductId}, 0, status);
    EXPECT_EQ(handle_->claimInterface(ch347::kCh347tInterface), UsbStatus::Ok);
  }

  // Sends the frames, one transfer each, and reads `answers` frames back.
  std::vector<Bytes> send(const std::vector<Bytes>& frames, std::size_t answers) {
    BulkExchange exchange;
    exchange.outEndpoint = ch347::kBulkOut;
    exchange.inEndpoint = ch347::kBulkIn;
    for (const Bytes& f : frames) {
      exchange.out.insert(exchange.out.end(), f.begin(), f.end());
      exchange.outLengths.push_back(f.size());
    }
    EXPECT_EQ(handle_->exchange(exchange, std::chrono::milliseconds(1000)), UsbStatus::Ok);
    std::vector<Bytes> replies;
    for (std::size_t i = 0; i < answers; ++i) {
      Bytes reply(ch347::kPacketSize);
      std::size_t got = 0;
      if (handle_->bulkRead(ch347::kBulkIn, reply.data(), reply.size(), got,
                            std::chrono::milliseconds(10)) != UsbStatus::Ok) {
        break;
      }
      reply.resize(got);
      replies.push_back(reply);
    }
    return replies;
  }
  // The JEDEC id as a full-duplex frame reads it, inside chip select.
  Bytes jedecId() {
    auto replies = send({cs(true), frame(ch347::kWriteRead, {0x9F, 0xFF, 0xFF, 0xFF}), cs(false)},
                        1);
    if (replies.size() != 1 || replies[0].size() != 7) return {};
    return Bytes(replies[0].begin() + 4, replies[0].end());
  }

  test::TempDir dir_;
  Ch347SimSettings settings_;
  std::unique_ptr<SimCh347Usb> bus_;
  std::unique_ptr<UsbHandle> handle_;
};

TEST_F(Ch347DeviceTest, ConfiguredForFlashItAnswersEveryFrameAsFramed) {
  auto replies = send({config(1)}, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Bytes{0xC0, 1, 0, 0}));
  EXPECT_EQ(jedecId(), (Bytes{0xEF, 0x30, 0x11}));  // W25X10
  replies = send({cs(true), frame(ch347::kWrite, {0x03, 0, 0, 0}),
                  frame(ch347::kRead, {0x00, 0x04, 0, 0}), cs(false)},
                 4);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], (Bytes{0xC4, 1, 0, 0}));
  EXPECT_EQ(replies[1].size(), 510u);
  EXPECT_EQ(replies[2].size(), 510u);
  EXPECT_EQ(replies[3], (Bytes{0xC3, 10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF}));
  EXPECT_EQ(bus_->device().droppedFrames(), 0u);
}

struct BadFrame {
  const char* what;
  Bytes bytes;
};

class Ch347BadFrames : public Ch347DeviceTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(Ch347BadFrames, AreDroppedWithoutAnAnswer) {
  send({config(1)}, 1);
  auto replies = send({cs(true), GetParam().bytes, cs(false)}, 1);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(bus_->device().droppedFrames(), 1u);
  EXPECT_FALSE(bus_->device().chipSelected());
}

Bytes twoFramesInOne() {
  Bytes both = frame(ch347::kWrite, {0x06});
  Bytes second = frame(ch347::kWrite, {0x04});
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Ch347BadFrames,
    ::testing::Values(BadFrame{"length_too_long", {0xC4, 5, 0, 0x06}},
                      BadFrame{"length_too_short", {0xC4, 0, 0, 0x06}},
                      BadFrame{"two_frames_in_one_transfer", twoFramesInOne()},
                      BadFrame{"unknown_command", frame(0xC9, {1, 2})},
                      BadFrame{"read_count_of_two_bytes", frame(ch347::kRead, {4, 0})},
                      BadFrame{"header_only", {0xC4}}),
    [](const auto& info) { return std::string(info.param.what); });

struct Wiring {
  const char* what;
  Bytes config;
  Bytes id;  // what the JEDEC id then reads
};

class Ch347Wirings : public Ch347DeviceTest, public ::testing::WithParamInterface<Wiring> {};

// What the configuration says is what the chip gets: a wrong setting
// shows as a wrong or missing id, never as the right one.
TEST_P(Ch347Wirings, DecideWhatTheChipSees) {
  send({GetParam().config}, 1);
  EXPECT_EQ(jedecId(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Config, Ch347Wirings,
    ::testing::Values(Wiring{"mode0_msb_first", config(0), {0xEF, 0x30, 0x11}},
                      Wiring{"lsb_first", config(0, ch347::kLsbFirst), {0xFF, 0xFF, 0xFF}},
                      Wiring{"cs_active_high", config(0, 0, ch347::kCs1ActiveHigh),
                             {0xFF, 0xFF, 0xFF}},
                      Wiring{"mode2", config(0, 0, 0, 0x0002), {0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.what); });

// An 8 KiB read in one exchange: one round trip, then the SPI bytes at the
// configured clock. On the ideal row the answer frames' bus time hides
// behind them but the last; on the calibrated one the device clocks an
// answer frame only once the last is read, so each adds its crossing and
// its handling.
TEST_F(Ch347DeviceTest, AReadTakesItsSpiTimeAtTheConfiguredClock) {
  for (SimProfile profile : {SimProfile::Ideal, SimProfile::Calibrated}) {
    settings_.profile = profile;
    handle_.reset();
    bus_ = std::make_unique<SimCh347Usb>([this] { return settings_; });
    UsbStatus status = UsbStatus::Ok;
    handle_ = bus_->open({ch347::kVendorId, ch347::kCh347tProductId}, 0, status);
    ASSERT_EQ(handle_->claimInterface(ch347::kCh347tInterface), UsbStatus::Ok);
    const ProgrammerTiming row = bus_->timing();
    for (int divisor = 0; divisor <= 5; ++divisor) {
      SCOPED_TRACE(std::string(profileName(profile)) + " divisor " + std::to_string(divisor));
      send({config(divisor)}, 1);
      EXPECT_DOUBLE_EQ(bus_->spiHz(), ch347::clockHz(divisor));
      ModelFigures before = bus_->figures();
      send({cs(true), frame(ch347::kWrite, {0x0B, 0, 0, 0, 0xFF}),
            frame(ch347::kRead, {0x00, 0x20, 0, 0}), cs(false)},
           0);
      Nanos took = (bus_->figures() - before).elapsed;
      Nanos spi = static_cast<Nanos>(8.0 * (8192 + 5) * 1e9 / ch347::clockHz(divisor));
      Nanos least = row.bus.roundTrip + spi;
      if (row.replyBuffers == 1) {
        constexpr Nanos kAnswerFrames = 17;  // of up to 507 bytes
        least += kAnswerFrames * row.packetTime + (kAnswerFrames - 1) * busTime(row, ch347::kFrameSize);
      }
      EXPECT_GE(took, least);
      EXPECT_LE(took, least + 60'000);  // frames, their handling, the last on the bus
      for (int i = 0; i < 18; ++i) {
        Bytes reply(ch347::kPacketSize);
        std::size_t got = 0;
        handle_->bulkRead(ch347::kBulkIn, reply.data(), reply.size(), got,
                          std::chrono::milliseconds(10));
      }
    }
  }
}

}  // namespace
}  // namespace brevix::sim
