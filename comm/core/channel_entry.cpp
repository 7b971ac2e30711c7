#include "comm/core/channel_entry.h"

#include <algorithm>

namespace brevix::comm {

namespace {

// How often a waiting closer asks the channel again to end its calls: a
// call may have begun a wait just after the previous request.
constexpr auto kCancelRepeat = std::chrono::milliseconds(5);

}  // namespace

ChannelEntry::ChannelEntry(std::unique_ptr<CMiscComm> channel) : channel_(std::move(channel)) {}

bool ChannelEntry::Enter() {
  std::lock_guard guard(mutex_);
  if (closing_ || !channel_) return false;
  ++users_;
  return true;
}

void ChannelEntry::Leave() {
  {
    std::lock_guard guard(mutex_);
    --users_;
    if (users_ != 0) return;
  }
  idle_.notify_all();
}

bool ChannelEntry::BeginClose() {
  std::lock_guard guard(mutex_);
  if (closing_ || !channel_) return false;
  closing_ = true;
  return true;
}

void ChannelEntry::CancelCalls() { channel_->CancelPendingCalls(); }

bool ChannelEntry::AwaitIdle(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  while (users_ != 0) {
    lock.unlock();
    // Thread-safe by the channel's contract; the object stays while a
    // closer owns the entry.
    channel_->CancelPendingCalls();
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    idle_.wait_until(lock, std::min(until, now + kCancelRepeat), [&] { return users_ == 0; });
  }
  return users_ == 0;
}

void ChannelEntry::AbandonClose() {
  {
    std::lock_guard guard(mutex_);
    closing_ = false;
  }
  channel_->ResumeCalls();
}

void ChannelEntry::Destroy() {
  std::unique_ptr<CMiscComm> gone;
  {
    std::lock_guard guard(mutex_);
    gone = std::move(channel_);
  }
}

}  // namespace brevix::comm
