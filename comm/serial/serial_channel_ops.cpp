// The serial-only operations of CSerialIceComm: the port's communications
// calls passed through for the serial exports, and the busy queue wait.
#include <cstring>
#include <thread>

#include "comm/core/library_state.h"
#include "comm/serial/serial_channel.h"
#include "platform/serial/build_dcb.h"
#include "platform/tick.h"

namespace brevix::comm {

namespace serial = platform::serial;

namespace {

constexpr std::uint32_t kFlushOutput = 0;
constexpr std::uint32_t kFlushInput = 1;
constexpr std::uint32_t kWaitOutputDrained = 0;
constexpr std::uint32_t kWaitInputFilled = 1;

}  // namespace

std::int32_t CSerialIceComm::Succeeded(serial::Status status) const {
  return status == serial::Status::ok ? 1 : 0;
}

// Works on the caller's structure alone and needs no open port.
std::int32_t CSerialIceComm::BuildCommDCB(const char* definition, MISCDcb* dcb) {
  if (definition == nullptr || dcb == nullptr) return 0;
  serial::DCB parsed{};
  static_assert(sizeof parsed == sizeof *dcb);
  // Parsing starts from the caller's values, so whatever the parser does not set is kept. The work
  // is done on a copy, and a definition that fails to parse leaves the caller's structure
  // unchanged.
  std::memcpy(&parsed, dcb, sizeof parsed);
  if (!serial::buildCommDCB(definition, parsed)) return 0;
  std::memcpy(dcb, &parsed, sizeof parsed);
  return 1;
}

std::int32_t CSerialIceComm::ClearCommBreak() {
  return IsOpen() != 0 ? Succeeded(port_->clearCommBreak()) : 0;
}

std::int32_t CSerialIceComm::SetCommBreak() {
  return IsOpen() != 0 ? Succeeded(port_->setCommBreak()) : 0;
}

// The three values are ignored: the call clears the break state and returns whether the port
// accepted that.
std::int32_t CSerialIceComm::EnableCommNotification(std::uint32_t, std::uint32_t,
                                                    std::uint32_t) {
  return ClearCommBreak();
}

std::int32_t CSerialIceComm::EscapeCommFunction(std::uint32_t function) {
  return IsOpen() != 0 ? Succeeded(port_->escapeCommFunction(function)) : 0;
}

// Each queue is flushed on its own: the abort flag ends running transfers of that direction and
// the clear flag drops the queued bytes. An unknown queue number gives 0 and touches nothing.
std::int32_t CSerialIceComm::FlushComm(std::uint32_t queue) {
  if (IsOpen() == 0) return 0;
  switch (queue) {
    case kFlushOutput:
      return Succeeded(port_->purgeComm(serial::PURGE_TXABORT | serial::PURGE_TXCLEAR));
    case kFlushInput:
      return Succeeded(port_->purgeComm(serial::PURGE_RXABORT | serial::PURGE_RXCLEAR));
    default:
      return 0;
  }
}

void CSerialIceComm::GetCommError(MISCComStat* status) {
  std::uint32_t errors = 0;
  serial::COMSTAT counts{};
  // On a closed or failing port pendingError becomes 0 and the caller's status is not written, so
  // its old contents must not be taken for new counts.
  if (IsOpen() == 0 || port_->clearCommError(&errors, &counts) != serial::Status::ok) {
    LibraryState().pendingError = 0;
    return;
  }
  LibraryState().pendingError = errors;
  // A null status is allowed; the errors still reach pendingError.
  if (status != nullptr) {
    status->Flags = counts.flags;
    status->cbInQue = counts.cbInQue;
    status->cbOutQue = counts.cbOutQue;
  }
}

std::int32_t CSerialIceComm::GetCommEventMask(std::uint32_t* mask) {
  if (mask == nullptr) return 0;
  *mask = 0;
  // The mask was zeroed first, so a caller that ignores the result reads 0 from a closed port.
  return IsOpen() != 0 ? Succeeded(port_->getCommMask(*mask)) : 0;
}

std::int32_t CSerialIceComm::SetCommEventMask(std::uint32_t mask) {
  return IsOpen() != 0 ? Succeeded(port_->setCommMask(mask)) : 0;
}

std::int32_t CSerialIceComm::GetCommState(MISCDcb* dcb) {
  if (dcb == nullptr || IsOpen() == 0) return 0;
  serial::DCB state{};
  if (port_->getCommState(state) != serial::Status::ok) return 0;
  // Copied out only after the port has answered, so a failed call leaves the caller's structure as
  // it was.
  std::memcpy(dcb, &state, sizeof state);
  return 1;
}

std::int32_t CSerialIceComm::SetCommState(MISCDcb* dcb) {
  if (dcb == nullptr || IsOpen() == 0) return 0;
  serial::DCB state{};
  // The bytes are copied unchecked into the port's own type; it is left to setCommState to accept
  // or refuse the settings.
  std::memcpy(&state, dcb, sizeof state);
  return Succeeded(port_->setCommState(state));
}

std::int32_t CSerialIceComm::TransmitCommChar(char character) {
  return IsOpen() != 0 ? Succeeded(port_->transmitCommChar(character)) : 0;
}

std::int32_t CSerialIceComm::WaitComm(std::uint32_t direction, std::uint32_t count,
                                      std::uint32_t timeoutMs) {
  if (IsOpen() == 0) return 0;
  // Taken once, before the loop, so timeoutMs bounds the whole wait and not each pass.
  const std::uint32_t start = platform::tickCount();
  for (;;) {
    // A close is waiting for this call.
    if (cancelled_) return 0;
    serial::COMSTAT status{};
    // A port that cannot answer will not fill or drain: no use waiting.
    if (port_->clearCommError(nullptr, &status) != serial::Status::ok) return 0;
    if (direction == kWaitOutputDrained && status.cbOutQue <= count) return 1;
    // With count 10, a queue of 7 bytes goes round again and one of 10 returns 1. A count of 0
    // succeeds on the first pass.
    if (direction == kWaitInputFilled && status.cbInQue >= count) return 1;
    if (direction != kWaitOutputDrained && direction != kWaitInputFilled) return 0;
    // Tested after the queues, so a timeoutMs of 0 still checks them once and succeeds if the
    // condition already holds.
    if (platform::ticksBetween(start, platform::tickCount()) >= timeoutMs) return 0;
    std::this_thread::yield();
  }
}

}  // namespace brevix::comm
