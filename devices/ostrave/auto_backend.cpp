#include "devices/ostrave/auto_backend.h"

#include "devices/ostrave/ch341a_backend.h"
#include "devices/ostrave/ch347_backend.h"

namespace brevix::ostrave {

AutoBackend::AutoBackend()
    : ownPreferred_(std::make_unique<Ch347Backend>()),
      ownFallback_(std::make_unique<Ch341aBackend>()),
      preferred_(ownPreferred_.get()),
      fallback_(ownFallback_.get()) {}

AutoBackend::AutoBackend(Backend& preferred, Backend& fallback)
    : preferred_(&preferred), fallback_(&fallback) {}

AutoBackend::~AutoBackend() = default;

// Only when no CH347 is there is the CH341A asked for (and its absence
// said).
Backend* AutoBackend::chosen() {
  if (preferred_->count() > 0) return preferred_;
  if (fallback_->count() > 0) return fallback_;
  return nullptr;
}

int AutoBackend::count() { return chosen() != nullptr ? 1 : 0; }

std::unique_ptr<Session> AutoBackend::open(int index) {
  if (index != 0) return nullptr;
  Backend* backend = chosen();
  if (backend == nullptr) return nullptr;
  std::unique_ptr<Session> session = backend->open(0);
  if (session) {
    std::lock_guard guard(lock_);
    opened_ = backend;
  }
  return session;
}

std::shared_ptr<std::mutex> AutoBackend::deviceLock(int index) {
  std::lock_guard guard(lock_);
  if (index != 0 || opened_ == nullptr) return nullptr;
  return opened_->deviceLock(0);
}

}  // namespace brevix::ostrave
