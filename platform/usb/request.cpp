/*
 * Completion and cancellation race to end a request, and both go through finish(), where the first
 * one under the lock wins and the other gets false. The winner fixes count and error, copies the
 * answer out and wakes the waiters.
 */
#include "platform/usb/request.h"

#include <algorithm>
#include <cstring>

namespace brevix::platform::usb {

Request::Request(RequestKind kind, std::uint32_t code, int pipe, std::vector<std::uint8_t> input,
                 std::uint32_t outputCapacity, void* callerOutput, platform::Event* event)
    : kind_(kind),
      code_(code),
      pipe_(pipe),
      input_(std::move(input)),
      output_(kind == RequestKind::bulkOut ? 0 : outputCapacity),
      callerOutput_(callerOutput),
      event_(event) {}

std::optional<SetupPacket> Request::setupPacket() const {
  if (kind_ != RequestKind::control || input_.size() < SetupPacket::kSize) return std::nullopt;
  return SetupPacket::decode(input_);
}

bool Request::complete(std::uint32_t count, std::uint32_t error) {
  return finish(count, error, nullptr);
}

bool Request::cancel(std::uint32_t error) {
  std::function<void()> hook;
  if (!finish(0, error, &hook)) return false;
  // Run after finish() has released the lock, so the hook may call back into this request, whose
  // complete() then returns false.
  if (hook) hook();
  return true;
}

bool Request::finish(std::uint32_t count, std::uint32_t error, std::function<void()>* cancelHook) {
  std::lock_guard guard(mutex_);
  if (ended_) return false;
  // A bulk OUT request counts input taken, the others output produced: a count of 64 with room for
  // 16 becomes 16.
  const std::size_t room = kind_ == RequestKind::bulkOut ? input_.size() : output_.size();
  count_ = static_cast<std::uint32_t>(std::min<std::size_t>(count, room));
  if (kind_ != RequestKind::bulkOut && callerOutput_ != nullptr && count_ > 0) {
    std::memcpy(callerOutput_, output_.data(), count_);
  }
  callerOutput_ = nullptr;
  error_ = error;
  ended_ = true;
  cancelled_ = cancelHook != nullptr;
  if (cancelHook != nullptr) *cancelHook = std::move(cancelHook_);
  cancelHook_ = nullptr;
  endedEvent_.set();
  // Set under the lock: a caller that saw its wait time out and cancels
  // next may destroy its event as soon as cancel returns.
  if (event_ != nullptr) event_->set();
  event_ = nullptr;
  return true;
}

bool Request::ended() const {
  std::lock_guard guard(mutex_);
  return ended_;
}

void Request::onCancel(std::function<void()> hook) {
  {
    std::lock_guard guard(mutex_);
    if (!ended_) {
      cancelHook_ = std::move(hook);
      return;
    }
    // A request that completed has nothing left to stop, so its late hook is dropped; only a
    // cancelled one runs it now.
    if (!cancelled_) return;
  }
  hook();
}

std::uint32_t Request::result(std::uint32_t& transferred, std::uint32_t waitMs) {
  // With 0 this only polls. The event is manual-reset, so once the request has ended, later waits
  // return at once.
  if (waitMs > 0) endedEvent_.wait(waitMs);
  std::lock_guard guard(mutex_);
  if (!ended_) return ERROR_IO_INCOMPLETE;
  transferred = count_;
  return error_;
}

}  // namespace brevix::platform::usb
