#include "comm/serial/serial_port_io.h"

#include <algorithm>
#include <cstdint>

#include "comm/core/comm_log.h"
#include "comm/core/library_state.h"

namespace brevix::comm {

namespace serial = platform::serial;

namespace {

// Five seconds per second's worth of bytes, whatever the speed.
constexpr std::uint32_t kAllowanceBudgetMs = 5000;
constexpr std::uint32_t kTransferConstantMs = 100;

constexpr std::uint32_t kPurgeInput = serial::PURGE_RXABORT | serial::PURGE_RXCLEAR;
constexpr std::uint32_t kPurgeOutput = serial::PURGE_TXABORT | serial::PURGE_TXCLEAR;
// Before a write only a started one is ended: the kernel's output queue
// still holds the bytes of earlier writes that reported them sent, and
// clearing it would lose them.
constexpr std::uint32_t kAbortWrite = serial::PURGE_TXABORT;

// A status that says the port itself failed, as opposed to a transfer that
// ran out of time or was ended on purpose.
bool IsBroken(serial::Status status) {
  switch (status) {
    case serial::Status::ok:
    case serial::Status::pending:
    case serial::Status::incomplete:
    case serial::Status::timedOut:
    case serial::Status::cancelled:
      return false;
    default:
      return true;
  }
}

struct Outcome {
  PortTransfer transfer;
  bool completed = false;
};

// The wait a transfer is given: what its own time-outs allow, which end
// it first (held within the port's widest wait, about 49 days).
std::uint32_t WaitLimit(std::uint32_t bytes, std::uint32_t allowanceMs) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(TransferPollLimit(bytes, allowanceMs), UINT32_MAX));
}

Outcome OutcomeOf(const serial::Transfer& ended) {
  if (ended.status == serial::Status::ok) return {{ended.count, false}, true};
  return {{0, IsBroken(ended.status)}, false};
}

// Ends a transfer that did not complete, so that the port lets go of the
// caller's buffer whatever happens to the purge.
void Abandon(serial::Port& port, std::uint32_t purgeFlags) {
  if (port.purgeComm(purgeFlags) != serial::Status::ok) port.cancelIo();
}

void LogBytes(const char* header, const void* buffer, std::uint32_t count) {
  if (!LogEnabled()) return;
  WriteCommLog("%s", header);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < count; ++i) WriteCommLog("%X ", bytes[i]);
  WriteCommLog("\n");
}

}  // namespace

std::uint32_t PerByteAllowanceMs(std::uint32_t baudRate) {
  // Below 8 baud there is not a byte per second; take the slowest rate.
  const std::uint32_t bytesPerSecond = std::max<std::uint32_t>(baudRate / 8, 1);
  return std::max<std::uint32_t>(kAllowanceBudgetMs / bytesPerSecond, 1);
}

serial::COMMTIMEOUTS TransferTimeouts(std::uint32_t allowanceMs) {
  return {allowanceMs, allowanceMs, kTransferConstantMs, allowanceMs, kTransferConstantMs};
}

std::uint64_t TransferPollLimit(std::uint32_t bytes, std::uint32_t allowanceMs) {
  return kTransferConstantMs + std::uint64_t{bytes} * allowanceMs;
}

bool ClearErrorsIntoPending(serial::Port& port, serial::COMSTAT* status) {
  std::uint32_t errors = 0;
  // Without a status the queues need not be asked for (each transfer
  // clears the errors twice).
  const serial::Status cleared =
      status != nullptr ? port.clearCommError(&errors, status) : port.clearLineErrors(errors);
  if (cleared != serial::Status::ok) return false;
  LibraryState().pendingError = errors;
  return true;
}

PortTransfer ReadPort(serial::Port& port, void* buffer, std::uint32_t bytes) {
  ClearErrorsIntoPending(port);
  port.setCommMask(0);
  port.clearCommBreak();
  // The transfer carries its own time-outs: the port's stay as they are,
  // also for a transfer that another thread starts meanwhile.
  const std::uint32_t allowance = PerByteAllowanceMs(port.baudRate());
  const serial::Transfer ended =
      port.read(buffer, bytes, TransferTimeouts(allowance), WaitLimit(bytes, allowance));
  // Another read of this port runs: refused, and that read goes on.
  if (ended.status == serial::Status::busy) return {0, true};
  const Outcome outcome = OutcomeOf(ended);
  if (!outcome.completed) Abandon(port, kPurgeInput);
  LogBytes("Read from com :\n", buffer, outcome.transfer.count);
  ClearErrorsIntoPending(port);
  port.setCommMask(0);
  port.clearCommBreak();
  return outcome.transfer;
}

PortTransfer WritePort(serial::Port& port, const void* buffer, std::uint32_t bytes) {
  ClearErrorsIntoPending(port);
  port.clearCommBreak();
  port.setCommMask(0);
  port.purgeComm(kAbortWrite);
  const std::uint32_t allowance = PerByteAllowanceMs(port.baudRate());
  const serial::Transfer ended =
      port.write(buffer, bytes, TransferTimeouts(allowance), WaitLimit(bytes, allowance));
  if (ended.status == serial::Status::busy) return {0, true};
  const Outcome outcome = OutcomeOf(ended);
  if (!outcome.completed) Abandon(port, kPurgeOutput);
  LogBytes("Write to com :\n", buffer, outcome.transfer.count);
  ClearErrorsIntoPending(port);
  return outcome.transfer;
}

}  // namespace brevix::comm
