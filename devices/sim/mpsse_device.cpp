#include "devices/sim/mpsse_device.h"

#include <algorithm>

#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/ft232h_protocol.h"

namespace brevix::sim {
namespace ft232h = usb::ft232h;
namespace {

// What an input that nothing drives reads: its pull-up.
constexpr std::uint8_t kFloatingByte = 0xFF;

bool isShift(std::uint8_t opcode) { return opcode >= 0x10 && opcode <= 0x3F; }
bool isTms(std::uint8_t opcode) {
  return opcode == 0x4A || opcode == 0x4B || opcode == 0x6A || opcode == 0x6B || opcode == 0x6E ||
         opcode == 0x6F;
}

// Bytes of a command with its arguments, its data aside.
std::size_t lengthOf(std::uint8_t opcode) {
  if (isShift(opcode)) {
    if ((opcode & ft232h::kShiftBits) == 0) return 3;
    return (opcode & ft232h::kShiftWrite) != 0 ? 3 : 2;
  }
  if (isTms(opcode)) return 3;
  switch (opcode) {
    case ft232h::kSetLowPins:
    case ft232h::kSetHighPins:
    case ft232h::kSetDivisor:
    case ft232h::kClockBytes:
    case 0x9C:  // clock bytes while GPIOL1 is high, low
    case 0x9D:
    case 0x9E:  // drive only zero (FT232H)
      return 3;
    case ft232h::kClockBits: return 2;
    default: return 1;
  }
}

}  // namespace

bool MpsseDevice::control(std::uint8_t request, std::uint16_t value, SpiDevice& pins) {
  switch (request) {
    case ft232h::kReset:
      if (value == ft232h::kResetChannel || value == ft232h::kPurgeRx) {
        command_.clear();
        writeLeft_ = 0;
      }
      if (value == ft232h::kResetChannel || value == ft232h::kPurgeTx) {
        held_.clear();
        packets_.clear();
      }
      return value <= ft232h::kPurgeTx;
    case ft232h::kSetLatencyTimer: {
      int ms = value & 0xFF;
      if (ms < 1) return false;
      setup_.latencyMs = ms;
      return true;
    }
    case ft232h::kSetBitMode: {
      std::uint8_t mode = static_cast<std::uint8_t>(value >> 8);
      bool was = setup_.mpsse;
      if (mode == ft232h::kBitModeReset || (was && mode != ft232h::kBitModeMpsse)) {
        resetMpsse(pins);
      }
      setup_.mpsse = mode == ft232h::kBitModeMpsse;
      return true;
    }
    case 0x01:  // modem control, flow control, baud rate, data format,
    case 0x02:  // event and error characters: the serial side's, taken
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07: return true;
    default: return false;
  }
}

void MpsseDevice::resetMpsse(SpiDevice& pins) {
  bool wasLow = chipSelected();
  int latency = setup_.latencyMs;
  setup_ = MpsseSetup{};
  setup_.latencyMs = latency;
  command_.clear();
  writeLeft_ = 0;
  stalled_ = false;
  line_.changed(wasLow, chipSelected(), pins);
}

void MpsseDevice::receive(const std::uint8_t* data, std::size_t n, SpiDevice& pins,
                          MpssePace* pace) {
  if (!setup_.mpsse) {
    ignoredBytes_ += n;
    return;
  }
  for (std::size_t i = 0; i < n && !stalled_;) {
    if (writeLeft_ > 0) {
      std::size_t piece = std::min(writeLeft_, n - i);
      writeLeft_ -= piece;
      shift(writing_, data + i, piece, pins, pace);
      i += piece;
      continue;
    }
    runByte(data[i++], pins, pace);
  }
}

void MpsseDevice::runByte(std::uint8_t byte, SpiDevice& pins, MpssePace* pace) {
  command_.push_back(byte);
  if (!complete()) return;
  execute(pins, pace);
  command_.clear();
}

bool MpsseDevice::complete() const { return command_.size() >= lengthOf(command_[0]); }

void MpsseDevice::execute(SpiDevice& pins, MpssePace* pace) {
  const std::uint8_t opcode = command_[0];
  if (isShift(opcode)) {
    if ((opcode & ft232h::kShiftBits) != 0) {
      // Bit shifts reach no chip here; a read answers its pull-ups.
      unselectedBytes_ += 1;
      if ((opcode & ft232h::kShiftRead) != 0) answer(&kFloatingByte, 1, pace);
      return;
    }
    std::size_t length = static_cast<std::size_t>(command_[1] | command_[2] << 8) + 1;
    if ((opcode & ft232h::kShiftWrite) != 0) {
      writing_ = opcode;
      writeLeft_ = length;
    } else {
      shift(opcode, nullptr, length, pins, pace);
    }
    return;
  }
  if (isTms(opcode)) return;
  switch (opcode) {
    case ft232h::kSetLowPins: setLowPins(command_[1], command_[2], pins, pace); return;
    case ft232h::kSetHighPins:
    case 0x9E: return;
    case ft232h::kGetLowPins: {
      // Inputs read their pull-ups.
      std::uint8_t level =
          static_cast<std::uint8_t>((setup_.lowValue & setup_.lowDirection) | ~setup_.lowDirection);
      answer(&level, 1, pace);
      return;
    }
    case ft232h::kGetHighPins: answer(&kFloatingByte, 1, pace); return;
    case ft232h::kLoopbackOn: setup_.loopback = true; return;
    case ft232h::kLoopbackOff: setup_.loopback = false; return;
    case ft232h::kSetDivisor: setup_.divisor = command_[1] | command_[2] << 8; return;
    case ft232h::kSendImmediate: send(pace); return;
    case ft232h::kDivideBy5Off: setup_.divideBy5 = false; return;
    case ft232h::kDivideBy5On: setup_.divideBy5 = true; return;
    case ft232h::kThreePhaseOn: setup_.threePhase = true; return;
    case ft232h::kThreePhaseOff: setup_.threePhase = false; return;
    case ft232h::kAdaptiveOn: setup_.adaptive = true; return;
    case ft232h::kAdaptiveOff: setup_.adaptive = false; return;
    case ft232h::kClockBits: return;
    case ft232h::kClockBytes: {
      std::size_t length = static_cast<std::size_t>(command_[1] | command_[2] << 8) + 1;
      if (setup_.adaptive) {
        stalled_ = true;
        return;
      }
      if (pace != nullptr) pace->clocking(length);
      std::vector<std::uint8_t> level(length, (setup_.lowValue & ft232h::kPinMosi) ? 0xFF : 0x00);
      clock(ft232h::kBytesOut, level.data(), nullptr, length, pins);
      return;
    }
    case 0x88:  // waits on GPIOL1, which nothing drives
    case 0x89:
    case 0x94:
    case 0x95:
    case 0x9C:
    case 0x9D: stalled_ = true; return;
    default: {
      ++badCommands_;
      const std::uint8_t bad[] = {ft232h::kBadCommand, opcode};
      answer(bad, sizeof bad, pace);
      return;
    }
  }
}

// A read goes in pieces that end where a packet fills, so that a timed bus
// can send each packet as it fills.
void MpsseDevice::shift(std::uint8_t opcode, const std::uint8_t* out, std::size_t n,
                        SpiDevice& pins, MpssePace* pace) {
  if (setup_.adaptive) {
    stalled_ = true;
    return;
  }
  const bool reads = (opcode & ft232h::kShiftRead) != 0;
  const std::uint8_t level = (setup_.lowValue & ft232h::kPinMosi) != 0 ? 0xFF : 0x00;
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = n - done;
    if (reads) piece = std::min(piece, ft232h::kPacketData - held_.size());
    if (pace != nullptr) pace->clocking(piece);
    std::vector<std::uint8_t> mosi(piece, level);
    if (out != nullptr) std::copy(out + done, out + done + piece, mosi.begin());
    std::vector<std::uint8_t> in(reads ? piece : 0);
    clock(opcode, mosi.data(), reads ? in.data() : nullptr, piece, pins);
    if (reads) {
      held_.insert(held_.end(), in.begin(), in.end());
      if (held_.size() == ft232h::kPacketData) send(pace);
    }
    done += piece;
  }
}

// Only mode 0 (or 3) edges, most significant bit first, reach a 25-series
// chip as sent: another edge shifts every byte by a bit, LSB first
// reverses them.
void MpsseDevice::clock(std::uint8_t opcode, const std::uint8_t* out, std::uint8_t* in,
                        std::size_t n, SpiDevice& pins) {
  if (!reachesChip() || !line_.selects(pins)) {
    unselectedBytes_ += n;
    if (in == nullptr) return;
    if (setup_.loopback) {
      std::copy(out, out + n, in);
    } else {
      std::fill(in, in + n, kFloatingByte);
    }
    return;
  }
  const bool lsb = (opcode & ft232h::kShiftLsbFirst) != 0;
  std::vector<std::uint8_t> wire(out, out + n);
  for (auto& b : wire) {
    if (lsb) b = usb::ch341a::reverseBits(b);
    if ((opcode & ft232h::kShiftWriteFalling) == 0) b = static_cast<std::uint8_t>(b << 1 | 1);
  }
  std::vector<std::uint8_t> back(n, kFloatingByte);
  pins.transfer(wire.data(), back.data(), n);
  if (in == nullptr) return;
  if (setup_.loopback) {
    std::copy(out, out + n, in);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = back[i];
    if ((opcode & ft232h::kShiftReadFalling) != 0) b = static_cast<std::uint8_t>(b >> 1 | 0x80);
    if (lsb) b = usb::ch341a::reverseBits(b);
    in[i] = b;
  }
}

void MpsseDevice::setLowPins(std::uint8_t value, std::uint8_t direction, SpiDevice& pins,
                             MpssePace* pace) {
  bool wasLow = chipSelected();
  setup_.lowValue = value;
  setup_.lowDirection = direction;
  if (pace != nullptr) pace->clocking(0);
  line_.changed(wasLow, chipSelected(), pins);
}

bool MpsseDevice::chipSelected() const {
  return (setup_.lowDirection & ft232h::kPinCs) != 0 && (setup_.lowValue & ft232h::kPinCs) == 0;
}

// SCK, MOSI and CS driven, MISO left to the chip.
bool MpsseDevice::reachesChip() const {
  return (setup_.lowDirection & ft232h::kPinsOut) == ft232h::kPinsOut &&
         (setup_.lowDirection & ft232h::kPinMiso) == 0 && chipSelected();
}

void MpsseDevice::answer(const std::uint8_t* data, std::size_t n, MpssePace* pace) {
  for (std::size_t i = 0; i < n; ++i) {
    held_.push_back(data[i]);
    if (held_.size() == ft232h::kPacketData) send(pace);
  }
}

void MpsseDevice::send(MpssePace* pace) {
  if (held_.empty()) return;
  std::vector<std::uint8_t> packet{ft232h::kModemStatusIdle, ft232h::kLineStatusIdle};
  packet.insert(packet.end(), held_.begin(), held_.end());
  held_.clear();
  if (pace != nullptr) pace->packetReady(packet.size());
  packets_.push_back(std::move(packet));
}

void MpsseDevice::latencyExpired(MpssePace* pace) { send(pace); }

std::optional<std::vector<std::uint8_t>> MpsseDevice::nextPacket() {
  if (packets_.empty()) return std::nullopt;
  std::vector<std::uint8_t> packet = std::move(packets_.front());
  packets_.pop_front();
  return packet;
}

// Three-phase clocking takes three half periods a bit instead of two.
double MpsseDevice::spiHz() const {
  double hz = ft232h::clockHz(setup_.divisor, setup_.divideBy5);
  return setup_.threePhase ? hz * 2.0 / 3.0 : hz;
}

}  // namespace brevix::sim
