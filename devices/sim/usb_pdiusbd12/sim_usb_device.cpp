/*
 * Handles each request to completion inside submit: under the mutex it logs the request, takes the
 * next scripted answer if there is one, and either fails with its error or hands its limit to
 * Serve, which picks a handler by kind and pipe. Bulk OUT and Feed append to one byte queue that
 * bulk IN drains from the front. The accessors lock the same non-recursive mutex, so a
 * ServeControl override must not call them.
 */
#include "devices/sim/usb_pdiusbd12/sim_usb_device.h"

#include <algorithm>

#include "platform/usb/codes.h"

namespace brevix::sim {

namespace usb = platform::usb;

SimUsbDevice::SimUsbDevice(int inPipe, int outPipe) : inPipe(inPipe), outPipe(outPipe) {}

bool SimUsbDevice::acceptOpen(int pipe) { return pipe == -1 || pipe == inPipe || pipe == outPipe; }

void SimUsbDevice::submit(const std::shared_ptr<usb::Request>& request) {
  std::uint32_t count = 0;
  std::uint32_t error = usb::ERROR_SUCCESS;
  {
    std::lock_guard guard(mutex);
    // Logged before the answer is chosen, so failed requests appear too; the input is copied and
    // stays valid after the request is gone.
    requests.push_back({request->kind(), request->pipe(), request->code(),
                        static_cast<std::uint32_t>(request->output().size()),
                        {request->input().begin(), request->input().end()}});
    // The default answer has no limit and no error, which is what a request gets once the script
    // runs out.
    SimAnswer answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    // A scripted failure skips Serve, so the loop queue stays as it was.
    if (answer.error != usb::ERROR_SUCCESS) {
      error = answer.error;
    } else {
      count = Serve(*request, answer.limit, error);
    }
  }
  // Completed after the guard is released, so code that completion triggers can call back into
  // this device without deadlocking.
  request->complete(count, error);
}

std::uint32_t SimUsbDevice::Serve(usb::Request& request, std::uint32_t limit,
                                  std::uint32_t& error) {
  switch (request.kind()) {
    case usb::RequestKind::control:
      return ServeControl(request, limit, error);
    case usb::RequestKind::bulkIn:
      if (request.pipe() == inPipe) return ServeBulkIn(request, limit);
      break;
    case usb::RequestKind::bulkOut:
      if (request.pipe() == outPipe) return ServeBulkOut(request, limit);
      break;
  }
  error = usb::ERROR_INVALID_FUNCTION;  // a pipe of the other direction
  return 0;
}

std::uint32_t SimUsbDevice::ServeBulkIn(usb::Request& request, std::uint32_t limit) {
  // Nothing waiting makes an empty packet rather than a transfer that hangs.
  const std::size_t count = std::min({request.output().size(), loop.size(),
                                      static_cast<std::size_t>(limit)});
  std::copy_n(loop.begin(), count, request.output().begin());
  // Only the bytes sent leave the queue: with 10 waiting and room for 4, 6 stay for the next read.
  loop.erase(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<std::uint32_t>(count);
}

std::uint32_t SimUsbDevice::ServeBulkOut(const usb::Request& request, std::uint32_t limit) {
  // Bytes over the limit are not queued: 8 written under a limit of 5 queue 5 and report 5.
  const std::size_t count = std::min(request.input().size(), static_cast<std::size_t>(limit));
  loop.insert(loop.end(), request.input().begin(),
              request.input().begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<std::uint32_t>(count);
}

void SimUsbDevice::Script(std::vector<SimAnswer> scripted) {
  std::lock_guard guard(mutex);
  // Replaces answers still pending from an earlier script instead of adding to them.
  answers.assign(scripted.begin(), scripted.end());
}

std::vector<SimUsbRequest> SimUsbDevice::Requests() const {
  std::lock_guard guard(mutex);
  return requests;
}

void SimUsbDevice::Feed(std::span<const std::uint8_t> bytes) {
  std::lock_guard guard(mutex);
  loop.insert(loop.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> SimUsbDevice::Waiting() const {
  std::lock_guard guard(mutex);
  return {loop.begin(), loop.end()};
}

}  // namespace brevix::sim
