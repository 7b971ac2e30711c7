#include "devices/sim/ch341a_usb_sim.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/usb_schedule.h"
#include "devices/usb/ch341a_protocol.h"

namespace brevix::sim {
namespace ch341a = usb::ch341a;
namespace {

constexpr std::uint8_t kVersion[] = {0x30, 0x00};

}  // namespace

struct SimCh341aUsb::Board final : SimUsbBoard {
  using SimUsbBoard::SimUsbBoard;
  Ch341aDevice device;
};

SimCh341aUsb::SimCh341aUsb(SettingsSource settings)
    : SimUsbBus({.bulkOut = ch341a::kBulkOut,
                 .bulkIn = ch341a::kBulkIn,
                 .packetSize = ch341a::kPacketSize,
                 .reportTag = "ch341a"}),
      source_(std::move(settings)) {}

SimCh341aUsb::~SimCh341aUsb() = default;

const Ch341aDevice& SimCh341aUsb::device(std::size_t board) const {
  static const Ch341aDevice kUnplugged;
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->device : kUnplugged;
}

const ProgrammerTiming& SimCh341aUsb::timing(std::size_t board) const {
  const SimUsbBoard* at = this->board(board);
  if (at != nullptr) return at->clock.timing();
  return settings_.timing != nullptr ? *settings_.timing : ch341aTiming(settings_.profile);
}

const SimSettings& SimCh341aUsb::readSettings(int& variant) {
  settings_ = source_();
  variant = static_cast<int>(settings_.mode);
  return settings_.socket;
}

std::unique_ptr<SimUsbBoard> SimCh341aUsb::makeBoard(std::size_t index, unsigned generation) {
  const ProgrammerTiming& row = settings_.timing != nullptr ? *settings_.timing : ch341aTiming(settings_.profile);
  return std::make_unique<Board>(row, index, generation);
}

usb::UsbId SimCh341aUsb::usbId() const {
  return {ch341a::kVendorId, settings_.mode == Ch341aSimMode::Serial
                                 ? ch341a::kSerialModeProductId
                                 : ch341a::kSpiModeProductId};
}

int SimCh341aUsb::spiInterface() const { return ch341a::kInterface; }

bool SimCh341aUsb::answerControlIn(std::uint8_t requestType, std::uint8_t request,
                                   std::uint8_t* data, std::size_t n, std::size_t& got) const {
  got = 0;
  if (requestType != ch341a::kVendorIn || request != ch341a::kVersionRequest ||
      settings_.stallsVersion) {
    return false;
  }
  got = std::min(n, sizeof kVersion);
  std::memcpy(data, kVersion, got);
  return true;
}

bool SimCh341aUsb::wired() const { return settings_.mode != Ch341aSimMode::Mute; }

// A packet of a mute board still crosses the bus, and reaches nothing.
void SimCh341aUsb::runPacket(SimUsbBoard& board, const std::uint8_t* packet, std::size_t n,
                             SpiDevice* pins, ExchangeSchedule& schedule) {
  PacketWork work = pins != nullptr ? workOf(packet, n) : PacketWork{};
  schedule.run(n, spiTime(board.clock.timing(), work.spiBytes) + work.delay, work.replyBytes);
  if (pins == nullptr) return;
  board.clock.countSpiBytes(work.spiBytes);
  static_cast<Board&>(board).device.receive(packet, n, *pins);
}

std::optional<std::vector<std::uint8_t>> SimCh341aUsb::nextReply(SimUsbBoard& board, std::size_t,
                                                             ExchangeSchedule&) {
  return static_cast<Board&>(board).device.nextReply();
}

std::string SimCh341aUsb::reportPath() const { return ch341aSimReportPath(); }

}  // namespace brevix::sim
