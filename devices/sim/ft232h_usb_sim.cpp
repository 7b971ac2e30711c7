#include "devices/sim/ft232h_usb_sim.h"

#include "devices/sim/model_timing.h"
#include "devices/sim/usb_schedule.h"
#include "devices/usb/ft232h_protocol.h"

namespace brevix::sim {
namespace ft232h = usb::ft232h;
namespace {

// A board's own copy of its row, whose SPI clock follows the channel's
// set-up: made before the clock that keeps its address.
struct OwnTiming {
  ProgrammerTiming timing;
};

Nanos latencyTime(const MpsseDevice& device) {
  return static_cast<Nanos>(device.setup().latencyMs) * 1'000'000;
}

}  // namespace

struct SimFt232hUsb::Board final : OwnTiming, SimUsbBoard {
  Board(const ProgrammerTiming& row, std::size_t index, unsigned generation)
      : OwnTiming{row}, SimUsbBoard(OwnTiming::timing, index, generation) {
    timing.spiHz = device.spiHz();
  }
  MpsseDevice device;
  bool quietSaid = false;  // the status bytes alone went since the channel last worked
};

// The channel's work on the board's clock: each stretch of SPI bytes runs
// after the last, each packet that fills waits for room and crosses.
class SimFt232hUsb::Pace final : public MpssePace {
 public:
  Pace(Board& board, ExchangeSchedule& schedule) : board_(board), schedule_(schedule) {}
  void clocking(std::size_t bytes) override {
    board_.timing.spiHz = board_.device.spiHz();
    schedule_.produce(spiTime(board_.timing, bytes), 0);
    board_.clock.countSpiBytes(bytes);
  }
  void packetReady(std::size_t bytes) override { schedule_.produce(0, bytes); }

 private:
  Board& board_;
  ExchangeSchedule& schedule_;
};

SimFt232hUsb::SimFt232hUsb(SettingsSource settings)
    : SimUsbBus({.bulkOut = ft232h::kChannelA.bulkOut,
                 .bulkIn = ft232h::kChannelA.bulkIn,
                 .packetSize = ft232h::kPacketSize,
                 .reportTag = "ft232h"}),
      source_(std::move(settings)) {}

SimFt232hUsb::~SimFt232hUsb() = default;

bool SimFt232hUsb::answerWaits(std::size_t board) const {
  const SimUsbBoard* at = this->board(board);
  if (at == nullptr) return false;
  const auto& b = *static_cast<const Board*>(at);
  return b.device.pendingPackets() > 0 || b.device.heldBytes() > 0 || !b.quietSaid;
}

const MpsseDevice& SimFt232hUsb::device(std::size_t board) const {
  static const MpsseDevice kUnplugged;
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->device : kUnplugged;
}

double SimFt232hUsb::spiHz(std::size_t board) const { return device(board).spiHz(); }

ProgrammerTiming SimFt232hUsb::timing(std::size_t board) const {
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->timing : ft232hTiming(settings_.profile);
}

const SimSettings& SimFt232hUsb::readSettings(int& variant) {
  settings_ = source_();
  variant = static_cast<int>(settings_.model) * 2 + (settings_.channelB ? 1 : 0);
  return settings_.socket;
}

std::unique_ptr<SimUsbBoard> SimFt232hUsb::makeBoard(std::size_t index, unsigned generation) {
  return std::make_unique<Board>(ft232hTiming(settings_.profile), index, generation);
}

usb::UsbId SimFt232hUsb::usbId() const { return {ft232h::kVendorId, productIdOf(settings_.model)}; }

int SimFt232hUsb::spiInterface() const { return wiredChannel(settings_).interface; }

SimUsbBus::Wiring SimFt232hUsb::wiring() const {
  Wiring wired = SimUsbBus::wiring();
  wired.bulkOut = wiredChannel(settings_).bulkOut;
  wired.bulkIn = wiredChannel(settings_).bulkIn;
  return wired;
}

bool SimFt232hUsb::answerControlOut(SimUsbBoard& at, std::uint8_t requestType, std::uint8_t request,
                                    std::uint16_t value, std::uint16_t index, const std::uint8_t*,
                                    std::size_t n) {
  auto& board = static_cast<Board&>(at);
  if (requestType != ft232h::kVendorOut || n != 0) return false;
  // A one-channel chip takes index 0 as its channel too.
  const std::uint16_t channel = wiredChannel(settings_).requestIndex;
  if (index != channel && !(index == 0 && settings_.model == Ft232hModel::Ft232h)) return false;
  SpiDevice& pins = board.programmer.socket(settings_.socket.socket(board.index));
  return board.device.control(request, value, pins);
}

void SimFt232hUsb::runPacket(SimUsbBoard& at, const std::uint8_t* packet, std::size_t n,
                             SpiDevice* pins, ExchangeSchedule& schedule) {
  auto& board = static_cast<Board&>(at);
  board.quietSaid = false;
  schedule.run(n, 0, 0);  // the packet crosses into the channel's buffer
  Pace pace(board, schedule);
  board.device.receive(packet, n, *pins, &pace);
}

std::optional<std::vector<std::uint8_t>> SimFt232hUsb::nextReply(SimUsbBoard& at,
                                                                 std::size_t capacity,
                                                                 ExchangeSchedule& schedule) {
  auto& board = static_cast<Board&>(at);
  MpsseDevice& device = board.device;
  std::vector<std::uint8_t> transfer;
  while (transfer.size() + ft232h::kPacketSize <= capacity) {
    if (device.pendingPackets() == 0 && device.heldBytes() > 0) {
      // Nothing else waits: the latency timer runs out first.
      schedule.produce(latencyTime(device), 0);
      Pace pace(board, schedule);
      device.latencyExpired(&pace);
    }
    if (device.pendingPackets() == 0) {
      if (board.quietSaid) break;
      // Quiet: the timer sends the status bytes alone, once.
      board.quietSaid = true;
      schedule.produce(latencyTime(device), ft232h::kStatusBytes);
      transfer.insert(transfer.end(), {ft232h::kModemStatusIdle, ft232h::kLineStatusIdle});
      break;
    }
    std::vector<std::uint8_t> packet = *device.nextPacket();
    transfer.insert(transfer.end(), packet.begin(), packet.end());
    if (packet.size() < ft232h::kPacketSize) break;  // a short packet ends the transfer
  }
  if (transfer.empty() && device.pendingPackets() > 0) {
    // A buffer smaller than a packet: it takes what fits, and overflows.
    transfer = *device.nextPacket();
  }
  if (transfer.empty()) return std::nullopt;
  return transfer;
}

std::string SimFt232hUsb::reportPath() const { return ft232hSimReportPath(); }

}  // namespace brevix::sim
