#include "devices/sim/ch347_usb_sim.h"

#include <algorithm>
#include <cstring>

#include "devices/sim/sim_usb_handle.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::sim {
namespace ch347 = usb::ch347;
// The timing comes first, then the clock on it: the programmer's chips
// keep the clock's address.
struct SimCh347Usb::Board {
  Board(const ProgrammerTiming& row, std::size_t index, unsigned generation)
      : timing(row), clock(timing), programmer({}, &clock), index(index),
        generation(generation) {
    timing.spiHz = ch347::clockHz(device.config().divisor);
  }
  ProgrammerTiming timing;
  ModelClock clock;
  SimProgrammer programmer;
  std::size_t index;
  Ch347Device device;
  unsigned generation;
  bool kernelDriver = true;
  const Handle* claimant = nullptr;
};

SimCh347Usb::SimCh347Usb(SettingsSource settings) : source_(std::move(settings)) {}

SimCh347Usb::~SimCh347Usb() = default;

int SimCh347Usb::count(usb::UsbId id) {
  std::lock_guard guard(lock_);
  if (!present()) return 0;
  bool ours = id.vendor == ch347::kVendorId && id.product == productIdOf(model_);
  return ours ? static_cast<int>(boards_.size()) : 0;
}

std::unique_ptr<usb::UsbHandle> SimCh347Usb::open(usb::UsbId id, int index, usb::UsbStatus& status) {
  std::lock_guard guard(lock_);
  bool attached = present();
  if (!attached || id.vendor != ch347::kVendorId || id.product != productIdOf(model_) ||
      index < 0 || static_cast<std::size_t>(index) >= boards_.size()) {
    status = usb::UsbStatus::NotFound;
    return nullptr;
  }
  status = usb::UsbStatus::Ok;
  auto board = static_cast<std::size_t>(index);
  return std::make_unique<Handle>(*this, board, boards_[board]->generation);
}

bool SimCh347Usb::present() {
  settings_ = source_();
  bool plugged = settings_.socket.plugged;
  std::size_t wanted = settings_.socket.programmers();
  bool fresh = plugged && (!plugged_ || settings_.model != model_);
  const ProgrammerTiming& row = ch347Timing(settings_.profile);
  while (plugged && boards_.size() < wanted) {
    boards_.push_back(std::make_unique<Board>(row, boards_.size(), 1));
  }
  if (plugged && boards_.size() > wanted) boards_.resize(wanted);
  if (fresh) {
    for (auto& board : boards_) {
      board = std::make_unique<Board>(row, board->index, board->generation + 1);
    }
  }
  plugged_ = plugged;
  model_ = settings_.model;
  return plugged;
}

bool SimCh347Usb::kernelDriverBound(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->kernelDriver : true;
}

bool SimCh347Usb::interfaceClaimed(std::size_t board) const {
  return board < boards_.size() && boards_[board]->claimant != nullptr;
}

const Ch347Device& SimCh347Usb::device(std::size_t board) const {
  static const Ch347Device kUnplugged;
  return board < boards_.size() ? boards_[board]->device : kUnplugged;
}

SpiFlashChip* SimCh347Usb::chip(std::size_t board) {
  return board < boards_.size() ? boards_[board]->programmer.chip() : nullptr;
}

ModelFigures SimCh347Usb::figures(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->clock.figures() : ModelFigures{};
}

double SimCh347Usb::spiHz(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->timing.spiHz : 0.0;
}

ProgrammerTiming SimCh347Usb::timing(std::size_t board) const {
  return board < boards_.size() ? boards_[board]->timing : ch347Timing(settings_.profile);
}

// USB cuts a transfer into packets; the device takes each packet as one
// frame, so a transfer of several frames (or a frame cut in two) is
// dropped.
void SimCh347Usb::runOut(Board& board, const std::uint8_t* data, std::size_t n,
                         ExchangeSchedule& schedule) {
  ++traffic_.outTransfers;
  traffic_.outBytes += n;
  std::size_t packets = (n + ch347::kPacketSize - 1) / ch347::kPacketSize;
  traffic_.outPackets += std::max<std::size_t>(1, packets);
  if (recording_) recorded_.emplace_back(data, data + n);
  if (n == 0) schedule.run(0, 0, 0);
  for (std::size_t at = 0; at < n; at += ch347::kPacketSize) {
    runFrame(board, data + at, std::min(ch347::kPacketSize, n - at), schedule);
  }
}

void SimCh347Usb::runFrame(Board& board, const std::uint8_t* frame, std::size_t n,
                           ExchangeSchedule& schedule) {
  SpiDevice& pins = board.programmer.socket(settings_.socket.socket(board.index));
  std::size_t spi = Ch347Device::spiBytesOf(frame, n);
  schedule.run(n, spiTime(board.timing, spi), Ch347Device::answerBytesOf(frame, n));
  board.device.receive(frame, n, pins);
  board.timing.spiHz = ch347::clockHz(board.device.config().divisor);
  if (board.device.readPending() == 0) {
    board.clock.countSpiBytes(spi);
    return;
  }
  // The first piece of a read ran with its frame; each further one fills
  // an answer frame of its own.
  for (bool first = true; board.device.readPending() > 0; first = false) {
    if (!first) {
      std::size_t piece = std::min(board.device.readPending(), ch347::kMaxPayload);
      schedule.produce(spiTime(board.timing, piece), ch347::kHeaderSize + piece);
    }
    board.clock.countSpiBytes(board.device.readPiece(pins));
  }
}

usb::UsbStatus SimCh347Usb::takeReply(Board& board, std::uint8_t* into, std::size_t capacity,
                                 std::size_t& got) {
  got = 0;
  auto reply = board.device.nextReply();
  if (!reply) return usb::UsbStatus::Timeout;
  if (reply->size() > capacity) return usb::UsbStatus::Failed;  // overflow
  std::memcpy(into, reply->data(), reply->size());
  got = reply->size();
  traffic_.inBytes += got;
  return usb::UsbStatus::Ok;
}

}  // namespace brevix::sim
