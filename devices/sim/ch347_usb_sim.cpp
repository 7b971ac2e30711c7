#include "devices/sim/ch347_usb_sim.h"

#include <algorithm>

#include "devices/sim/model_timing.h"
#include "devices/sim/usb_schedule.h"
#include "devices/usb/ch347_protocol.h"

namespace brevix::sim {
namespace ch347 = usb::ch347;

namespace {

// A board's own copy of its row, whose SPI clock follows the configuration
// frames: made before the clock that keeps its address.
struct OwnTiming {
  ProgrammerTiming timing;
};

}  // namespace

struct SimCh347Usb::Board final : OwnTiming, SimUsbBoard {
  Board(const ProgrammerTiming& row, std::size_t index, unsigned generation)
      : OwnTiming{row}, SimUsbBoard(OwnTiming::timing, index, generation) {
    timing.spiHz = ch347::clockHz(device.config().divisor);
  }
  Ch347Device device;
};

SimCh347Usb::SimCh347Usb(SettingsSource settings)
    : SimUsbBus({.bulkOut = ch347::kBulkOut,
                 .bulkIn = ch347::kBulkIn,
                 .packetSize = ch347::kPacketSize,
                 .reportTag = "ch347"}),
      source_(std::move(settings)) {}

SimCh347Usb::~SimCh347Usb() = default;

const Ch347Device& SimCh347Usb::device(std::size_t board) const {
  static const Ch347Device kUnplugged;
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->device : kUnplugged;
}

double SimCh347Usb::spiHz(std::size_t board) const {
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->timing.spiHz : 0.0;
}

ProgrammerTiming SimCh347Usb::timing(std::size_t board) const {
  const SimUsbBoard* at = this->board(board);
  return at != nullptr ? static_cast<const Board*>(at)->timing : ch347Timing(settings_.profile);
}

const SimSettings& SimCh347Usb::readSettings(int& variant) {
  settings_ = source_();
  variant = static_cast<int>(settings_.model);
  return settings_.socket;
}

std::unique_ptr<SimUsbBoard> SimCh347Usb::makeBoard(std::size_t index, unsigned generation) {
  return std::make_unique<Board>(ch347Timing(settings_.profile), index, generation);
}

usb::UsbId SimCh347Usb::usbId() const { return {ch347::kVendorId, productIdOf(settings_.model)}; }

int SimCh347Usb::spiInterface() const { return spiInterfaceOf(settings_.model); }

void SimCh347Usb::runPacket(SimUsbBoard& at, const std::uint8_t* frame, std::size_t n,
                            SpiDevice* pins, ExchangeSchedule& schedule) {
  auto& board = static_cast<Board&>(at);
  std::size_t spi = Ch347Device::spiBytesOf(frame, n);
  schedule.run(n, spiTime(board.timing, spi), Ch347Device::answerBytesOf(frame, n));
  board.device.receive(frame, n, *pins);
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
    board.clock.countSpiBytes(board.device.readPiece(*pins));
  }
}

std::optional<std::vector<std::uint8_t>> SimCh347Usb::nextReply(SimUsbBoard& board, std::size_t,
                                                             ExchangeSchedule&) {
  return static_cast<Board&>(board).device.nextReply();
}

std::string SimCh347Usb::reportPath() const { return ch347SimReportPath(); }

}  // namespace brevix::sim
