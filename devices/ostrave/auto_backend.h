// OSTRAVE_BACKEND=auto: one programmer, the first CH347 attached, else the
// first CH341A, else none. The choice is made at each Enum and Open, so
// a CH347 plugged in later wins from the next Open on; a handle keeps the
// programmer it opened.
#pragma once

#include <memory>
#include <mutex>

#include "devices/ostrave/backend.h"

namespace brevix::ostrave {

class AutoBackend final : public Backend {
 public:
  // The library's: CH347s and CH341As as their own back ends find them.
  AutoBackend();
  // Over back ends of the caller's, which must outlive this one: the
  // preferred kind first.
  AutoBackend(Backend& preferred, Backend& fallback);
  ~AutoBackend() override;

  // 1 when either kind is attached, else 0.
  int count() override;
  // Index 0 only.
  std::unique_ptr<Session> open(int index) override;
  // The lock of the programmer the last Open reached.
  std::shared_ptr<std::mutex> deviceLock(int index) override;

 private:
  Backend* chosen();

  std::unique_ptr<Backend> ownPreferred_;
  std::unique_ptr<Backend> ownFallback_;
  Backend* preferred_;
  Backend* fallback_;
  std::mutex lock_;
  Backend* opened_ = nullptr;
};

}  // namespace brevix::ostrave
