// OSTRAVE_BACKEND=auto: one programmer, the first of the first kind
// attached, in the order of preference given (the library's: a CH347,
// then an FTDI MPSSE adapter, then a CH341A), else none. The choice is
// made at each Enum and Open, so a preferred programmer plugged in later
// wins from the next Open on; a handle keeps the programmer it opened.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "devices/ostrave/backend.h"

namespace brevix::ostrave {

class AutoBackend final : public Backend {
 public:
  // Over one back end for each kind, the preferred first.
  explicit AutoBackend(std::vector<std::unique_ptr<Backend>> kinds);
  ~AutoBackend() override;

  // 1 when any kind is attached, else 0.
  int count() override;
  // Index 0 only.
  std::unique_ptr<Session> open(int index) override;
  // The lock of the programmer the last Open reached.
  std::shared_ptr<std::mutex> deviceLock(int index) override;

 private:
  Backend* chosen();

  std::vector<std::unique_ptr<Backend>> kinds_;
  std::mutex lock_;
  Backend* opened_ = nullptr;
};

}  // namespace brevix::ostrave
