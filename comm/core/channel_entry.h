// An open channel together with the calls running inside it. Every export
// that uses a channel holds a ChannelUse for the length of its call, so a
// close (or close-all) on another thread never takes the object away under
// it: the closer marks the entry closing (new calls then see a stale
// handle), asks the channel to end the calls in progress, and waits,
// bounded, until the last one has left before it closes and destroys it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "comm/core/misc_comm.h"

namespace brevix::comm {

class ChannelEntry {
 public:
  explicit ChannelEntry(std::unique_ptr<CMiscComm> channel);
  ChannelEntry(const ChannelEntry&) = delete;
  ChannelEntry& operator=(const ChannelEntry&) = delete;

  CMiscComm* Channel() const { return channel_.get(); }

  // A call comes in; false once a close has begun.
  bool Enter();
  void Leave();

  // Claims the close for the calling closer; false when another closer has
  // it already.
  bool BeginClose();
  // Asks the channel once to end the calls in progress (a closer only).
  void CancelCalls();
  // Ends the calls in progress (asking the channel again every few
  // milliseconds, so a call that starts a wait after a request still ends)
  // and waits until `until` for the last to leave. False when one is still
  // inside then.
  bool AwaitIdle(std::chrono::steady_clock::time_point until);
  // A close that could not wait the calls out: the channel stays open and
  // usable.
  void AbandonClose();
  // Destroys the channel; only after AwaitIdle succeeded.
  void Destroy();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t users_ = 0;
  bool closing_ = false;
  std::unique_ptr<CMiscComm> channel_;
};

// One export's hold on an open channel; empty for a stale handle.
class ChannelUse {
 public:
  ChannelUse() = default;
  // `entry` must have been entered for this use.
  explicit ChannelUse(std::shared_ptr<ChannelEntry> entry) : entry_(std::move(entry)) {}
  ~ChannelUse() {
    if (entry_) entry_->Leave();
  }
  ChannelUse(ChannelUse&& other) noexcept = default;
  ChannelUse& operator=(ChannelUse&&) = delete;
  ChannelUse(const ChannelUse&) = delete;
  ChannelUse& operator=(const ChannelUse&) = delete;

  CMiscComm* get() const { return entry_ ? entry_->Channel() : nullptr; }
  CMiscComm* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  friend bool operator==(const ChannelUse& use, std::nullptr_t) { return !use; }

 private:
  std::shared_ptr<ChannelEntry> entry_;
};

}  // namespace brevix::comm
