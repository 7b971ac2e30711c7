#include "devices/sim/sim_usb_bus.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/sim_usb_handle.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::sim {

using usb::UsbStatus;

SimUsbBus::~SimUsbBus() = default;

int SimUsbBus::count(usb::UsbId id) {
  std::lock_guard guard(lock_);
  if (!present()) return 0;
  usb::UsbId ours = usbId();
  return id.vendor == ours.vendor && id.product == ours.product ? static_cast<int>(boards_.size())
                                                                : 0;
}

std::unique_ptr<usb::UsbHandle> SimUsbBus::open(usb::UsbId id, int index, UsbStatus& status) {
  std::lock_guard guard(lock_);
  if (!present() || id.vendor != usbId().vendor || id.product != usbId().product || index < 0 ||
      static_cast<std::size_t>(index) >= boards_.size()) {
    status = UsbStatus::NotFound;
    return nullptr;
  }
  status = UsbStatus::Ok;
  auto at = static_cast<std::size_t>(index);
  return std::make_unique<SimUsbHandle>(*this, at, boards_[at]->generation);
}

bool SimUsbBus::present() {
  int variant = 0;
  socket_ = &readSettings(variant);
  bool plugged = socket_->plugged;
  std::size_t wanted = socket_->programmers();
  bool fresh = plugged && (!plugged_ || variant != variant_);
  // Boards plugged in since; the ones that stay keep their state.
  while (plugged && boards_.size() < wanted) boards_.push_back(makeBoard(boards_.size(), 1));
  if (plugged && boards_.size() > wanted) boards_.resize(wanted);
  if (fresh) {
    for (auto& board : boards_) board = makeBoard(board->index, board->generation + 1);
  }
  plugged_ = plugged;
  variant_ = variant;
  return plugged;
}

bool SimUsbBus::answerControlIn(std::uint8_t, std::uint8_t, std::uint8_t*, std::size_t,
                                std::size_t& got) const {
  got = 0;
  return false;
}

bool SimUsbBus::answerControlOut(SimUsbBoard&, std::uint8_t, std::uint8_t, std::uint16_t,
                                 std::uint16_t, const std::uint8_t*, std::size_t) {
  return false;
}

const SimUsbBoard* SimUsbBus::board(std::size_t index) const {
  return index < boards_.size() ? boards_[index].get() : nullptr;
}

SimUsbBoard* SimUsbBus::board(std::size_t index) {
  return index < boards_.size() ? boards_[index].get() : nullptr;
}

bool SimUsbBus::kernelDriverBound(std::size_t index) const {
  const SimUsbBoard* at = board(index);
  return at != nullptr ? at->kernelDriver : true;
}

bool SimUsbBus::interfaceClaimed(std::size_t index) const {
  const SimUsbBoard* at = board(index);
  return at != nullptr && at->claimant != nullptr;
}

SpiFlashChip* SimUsbBus::chip(std::size_t index) {
  SimUsbBoard* at = board(index);
  return at != nullptr ? at->programmer.chip() : nullptr;
}

ModelFigures SimUsbBus::figures(std::size_t index) const {
  const SimUsbBoard* at = board(index);
  return at != nullptr ? at->clock.figures() : ModelFigures{};
}

void SimUsbBus::runOut(SimUsbBoard& board, const std::uint8_t* data, std::size_t n,
                       ExchangeSchedule& schedule) {
  const std::size_t packetSize = wiring().packetSize;
  ++traffic_.outTransfers;
  traffic_.outBytes += n;
  std::size_t packets = (n + packetSize - 1) / packetSize;
  traffic_.outPackets += std::max<std::size_t>(1, packets);  // an empty transfer is one packet
  if (recording_) recorded_.emplace_back(data, data + n);
  if (n == 0) schedule.run(0, 0, 0);
  SpiDevice* pins = wired() ? &board.programmer.socket(socket_->socket(board.index)) : nullptr;
  for (std::size_t at = 0; at < n; at += packetSize) {
    runPacket(board, data + at, std::min(packetSize, n - at), pins, schedule);
  }
}

UsbStatus SimUsbBus::takeReply(SimUsbBoard& board, std::uint8_t* into, std::size_t capacity,
                               std::size_t& got, ExchangeSchedule& schedule) {
  got = 0;
  if (!wired()) return UsbStatus::Timeout;
  auto reply = nextReply(board, capacity, schedule);
  if (!reply) return UsbStatus::Timeout;
  if (reply->size() > capacity) return UsbStatus::Failed;  // overflow
  std::memcpy(into, reply->data(), reply->size());
  got = reply->size();
  traffic_.inBytes += got;
  return UsbStatus::Ok;
}

}  // namespace brevix::sim
