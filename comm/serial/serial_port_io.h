// The port-level transfers of the serial channel, shared by its blocking
// Read and Write and by the notification window's polled transfers. Each
// transfer runs with time-outs of its own that follow the port's baud rate
// (the port's own time-outs are never changed) and is waited for at most
// as long as those time-outs allow, 100 ms plus the per-byte allowance. A
// transfer of a direction that another transfer of the port is using is
// refused (broken, count 0) without disturbing the other one.
#pragma once

#include <cstdint>

#include "platform/serial/port.h"

namespace brevix::comm {

// Milliseconds allowed per byte: 5000 / (baud / 8), truncated, at least 1.
std::uint32_t PerByteAllowanceMs(std::uint32_t baudRate);

// The time-outs of one transfer with `allowanceMs` per byte.
platform::serial::COMMTIMEOUTS TransferTimeouts(std::uint32_t allowanceMs);

// How long, in ms, a transfer of `bytes` is waited for: 100 + bytes x allowance.
std::uint64_t TransferPollLimit(std::uint32_t bytes, std::uint32_t allowanceMs);

struct PortTransfer {
  std::uint32_t count = 0;  // 0 when the transfer ran out of polls or failed
  bool broken = false;      // the port failed (went away, closed), not a time-out
};

// Clears the port's line errors into pendingError and fills `status` (when
// given). False, with pendingError left alone, when the port cannot answer
// (a closed port; with a status, also a device gone).
bool ClearErrorsIntoPending(platform::serial::Port& port,
                            platform::serial::COMSTAT* status = nullptr);

PortTransfer ReadPort(platform::serial::Port& port, void* buffer, std::uint32_t bytes);
PortTransfer WritePort(platform::serial::Port& port, const void* buffer, std::uint32_t bytes);

}  // namespace brevix::comm
