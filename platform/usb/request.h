// One I/O request on a device interface or pipe, as the back end (and a
// virtual device) sees it: what was asked, room for the answer, and
// complete() to end it. The caller's buffer is reached only through the
// request, under its lock, so a request that ends after the caller gave up
// (cancelled, closed the handle) can never write into freed memory.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/sync.h"
#include "platform/usb/codes.h"
#include "platform/usb/setup_packet.h"

namespace brevix::platform::usb {

enum class RequestKind { control, bulkIn, bulkOut };

class Request {
 public:
  // `callerOutput` receives the answer of control and bulk IN requests (at
  // least `outputCapacity` bytes); `event` (optional) is set when the
  // request ends.
  Request(RequestKind kind, std::uint32_t code, int pipe, std::vector<std::uint8_t> input,
          std::uint32_t outputCapacity, void* callerOutput, platform::Event* event);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  RequestKind kind() const { return kind_; }
  // The control code of a control request, 0 otherwise.
  std::uint32_t code() const { return code_; }
  // -1 for the interface itself, n for its pipe PIPEnn.
  int pipe() const { return pipe_; }
  // Control input, or the data of a bulk OUT request.
  std::span<const std::uint8_t> input() const { return input_; }
  // Room for the answer: the control output size or the bulk IN length.
  std::span<std::uint8_t> output() { return output_; }
  // The setup packet at the start of a control request's input.
  std::optional<SetupPacket> setupPacket() const;

  // Ends the request with `count` bytes of output (control, bulk IN) or of
  // input taken (bulk OUT), cut to what fits. Callable from any thread;
  // false when the request had already ended (cancelled, say).
  bool complete(std::uint32_t count, std::uint32_t error = ERROR_SUCCESS);
  bool ended() const;

  // Back ends that can stop a transfer in flight register how; the hook
  // runs once, outside the request's lock, when the caller cancels first
  // (at once if that already happened).
  void onCancel(std::function<void()> hook);

  // Caller side. Ends a request still running with `error`; false when it
  // had already ended.
  bool cancel(std::uint32_t error = ERROR_OPERATION_ABORTED);
  // Waits up to `waitMs` ticks of the process clock for the end. The
  // request's error (0 for success) with the byte count, or
  // ERROR_IO_INCOMPLETE while it is still running.
  std::uint32_t result(std::uint32_t& transferred, std::uint32_t waitMs);

 private:
  bool finish(std::uint32_t count, std::uint32_t error, std::function<void()>* cancelHook);

  const RequestKind kind_;
  const std::uint32_t code_;
  const int pipe_;
  const std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;

  mutable std::mutex mutex_;
  void* callerOutput_;
  platform::Event* event_;
  bool ended_ = false;
  bool cancelled_ = false;
  std::uint32_t error_ = ERROR_IO_INCOMPLETE;
  std::uint32_t count_ = 0;
  std::function<void()> cancelHook_;
  platform::Event endedEvent_{platform::EventReset::manual};
};

}  // namespace brevix::platform::usb
