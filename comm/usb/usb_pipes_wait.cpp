#include "comm/usb/usb_pipes_wait.h"

namespace brevix::comm {

namespace usb = platform::usb;

bool WaitForRequest(std::uint32_t started, platform::Event& done, usb::Overlapped& overlapped,
                    std::uint32_t timeoutMs, std::uint32_t& moved) {
  moved = 0;
  if (started != usb::ERROR_SUCCESS && started != usb::ERROR_IO_PENDING) return false;
  if (!done.wait(timeoutMs)) return false;
  // The event says the request ended, not how: a stalled or failed request
  // must not pass for one that moved its bytes.
  std::uint32_t count = 0;
  if (usb::getOverlappedResult(overlapped, count, 0) != usb::ERROR_SUCCESS) return false;
  moved = count;
  return true;
}

void CancelPendingRequests(usb::Handle handle, usb::Overlapped& overlapped,
                           std::uint32_t timeoutMs) {
  usb::cancelIo(handle);
  std::uint32_t ignored = 0;
  usb::getOverlappedResult(overlapped, ignored, timeoutMs);
}

}  // namespace brevix::comm
