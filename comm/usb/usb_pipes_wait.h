// The wait that every pipe request shares: the request started, its event
// set within the time-out, and the request ended successfully.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "platform/usb/io.h"

namespace brevix::comm {

// True when the request that `started` began ended successfully within
// `timeoutMs`, with its byte count in `moved` (0 otherwise). A request
// still running is left to CancelPendingRequests.
bool WaitForRequest(std::uint32_t started, platform::Event& done,
                    platform::usb::Overlapped& overlapped, std::uint32_t timeoutMs,
                    std::uint32_t& moved);

// Cancels what still runs on the handle and waits (bounded) until the
// record's request has ended, so no request outlives the caller's buffers.
void CancelPendingRequests(platform::usb::Handle handle, platform::usb::Overlapped& overlapped,
                           std::uint32_t timeoutMs);

}  // namespace brevix::comm
