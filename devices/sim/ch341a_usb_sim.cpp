#include "devices/sim/ch341a_usb_sim.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/sim_usb_handle.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::sim {
namespace ch341a = usb::ch341a;
namespace {

constexpr std::uint8_t kVersion[] = {0x30, 0x00};

bool isCh341a(usb::UsbId id, std::uint16_t product) {
  return id.vendor == ch341a::kVendorId && id.product == product;
}

}  // namespace

// The clock comes first: the programmer's chips keep its address.
struct SimCh341aUsb::Board {
  Board(const ProgrammerTiming& timing, std::size_t index, unsigned generation)
      : clock(timing), programmer({}, &clock), index(index), generation(generation) {}
  ModelClock clock;
  SimProgrammer programmer;
  std::size_t index;
  Ch341aDevice device;
  unsigned generation;
  bool kernelDriver = true;
  const Handle* claimant = nullptr;
};

SimCh341aUsb::SimCh341aUsb(SettingsSource settings) : source_(std::move(settings)) {}

SimCh341aUsb::~SimCh341aUsb() = default;

int SimCh341aUsb::count(usb::UsbId id) {
  std::lock_guard guard(lock_);
  return present() && isCh341a(id, productId()) ? static_cast<int>(boards_.size()) : 0;
}

std::unique_ptr<usb::UsbHandle> SimCh341aUsb::open(usb::UsbId id, int index, usb::UsbStatus& status) {
  std::lock_guard guard(lock_);
  if (!present() || !isCh341a(id, productId()) || index < 0 ||
      static_cast<std::size_t>(index) >= boards_.size()) {
    status = usb::UsbStatus::NotFound;
    return nullptr;
  }
  status = usb::UsbStatus::Ok;
  auto board = static_cast<std::size_t>(index);
  return std::make_unique<Handle>(*this, board, boards_[board]->generation);
}

bool SimCh341aUsb::present() {
  settings_ = source_();
  bool plugged = settings_.socket.plugged;
  std::size_t wanted = settings_.socket.programmers();
  bool fresh = plugged && (!plugged_ || settings_.mode != mode_);
  // Boards plugged in since; the ones that stay keep their state.
  const ProgrammerTiming& timing = ch341aTiming(settings_.profile);
  while (plugged && boards_.size() < wanted) {
    boards_.push_back(std::make_unique<Board>(timing, boards_.size(), 1));
  }
  if (plugged && boards_.size() > wanted) boards_.resize(wanted);
  if (fresh) {
    for (auto& board : boards_) {
      board = std::make_unique<Board>(timing, board->index, board->generation + 1);
    }
  }
  plugged_ = plugged;
  mode_ = settings_.mode;
  return plugged;
}

bool SimCh341aUsb::answerControlIn(std::uint8_t requestType, std::uint8_t request, std::uint8_t* data,
                                   std::size_t n, std::size_t& got) const {
  got = 0;
  if (requestType != ch341a::kVendorIn || request != ch341a::kVersionRequest || settings_.stallsVersion) {
    return false;
  }
  got = std::min(n, sizeof kVersion);
  std::memcpy(data, kVersion, got);
  return true;
}

std::uint16_t SimCh341aUsb::productId() const {
  return mode_ == Ch341aSimMode::Serial ? ch341a::kSerialModeProductId
                                        : ch341a::kSpiModeProductId;
}

bool SimCh341aUsb::kernelDriverBound(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->kernelDriver : true;
}

bool SimCh341aUsb::interfaceClaimed(std::size_t board) const {
  return board < boards_.size() && boards_[board]->claimant != nullptr;
}

const Ch341aDevice& SimCh341aUsb::device(std::size_t board) const {
  static const Ch341aDevice kUnplugged;
  return board < boards_.size() ? boards_[board]->device : kUnplugged;
}

SpiFlashChip* SimCh341aUsb::chip(std::size_t board) {
  return board < boards_.size() ? boards_[board]->programmer.chip() : nullptr;
}

ModelFigures SimCh341aUsb::figures(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->clock.figures() : ModelFigures{};
}

const ProgrammerTiming& SimCh341aUsb::timing(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->clock.timing() : ch341aTiming(settings_.profile);
}

// USB cuts a transfer into full packets and one short last packet; each
// runs on the device when the schedule says it gets there.
void SimCh341aUsb::runOut(Board& board, const std::uint8_t* data, std::size_t n,
                          ExchangeSchedule& schedule) {
  ++traffic_.outTransfers;
  traffic_.outBytes += n;
  std::size_t packets = (n + ch341a::kPacketSize - 1) / ch341a::kPacketSize;
  traffic_.outPackets += std::max<std::size_t>(1, packets);  // an empty transfer is one packet
  if (recording_) recorded_.emplace_back(data, data + n);
  bool mute = mode_ == Ch341aSimMode::Mute;
  if (n == 0) schedule.run(0, 0, 0);
  SpiDevice* pins = mute ? nullptr : &board.programmer.socket(settings_.socket.socket(board.index));
  for (std::size_t at = 0; at < n; at += ch341a::kPacketSize) {
    std::size_t length = std::min(ch341a::kPacketSize, n - at);
    PacketWork work = mute ? PacketWork{} : workOf(data + at, length);
    schedule.run(length, spiTime(board.clock.timing(), work.spiBytes) + work.delay, work.replyBytes);
    if (mute) continue;
    board.clock.countSpiBytes(work.spiBytes);
    board.device.receive(data + at, length, *pins);
  }
}

usb::UsbStatus SimCh341aUsb::takeReply(Board& board, std::uint8_t* into, std::size_t capacity,
                                  std::size_t& got) {
  got = 0;
  if (mode_ == Ch341aSimMode::Mute) return usb::UsbStatus::Timeout;
  auto reply = board.device.nextReply();
  if (!reply) return usb::UsbStatus::Timeout;
  if (reply->size() > capacity) return usb::UsbStatus::Failed;  // overflow
  std::memcpy(into, reply->data(), reply->size());
  got = reply->size();
  traffic_.inBytes += got;
  return usb::UsbStatus::Ok;
}

}  // namespace brevix::sim
