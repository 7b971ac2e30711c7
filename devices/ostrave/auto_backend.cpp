#include "devices/ostrave/auto_backend.h"

namespace brevix::ostrave {

AutoBackend::AutoBackend(std::vector<std::unique_ptr<Backend>> kinds) : kinds_(std::move(kinds)) {}

AutoBackend::~AutoBackend() = default;

// A kind is asked for (and its absence said) only when no kind before it
// is there.
Backend* AutoBackend::chosen() {
  for (const auto& kind : kinds_) {
    if (kind->count() > 0) return kind.get();
  }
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
