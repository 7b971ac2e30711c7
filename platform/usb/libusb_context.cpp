#include "platform/usb/libusb_context.h"

namespace brevix::platform::usb {

LibusbContext::LibusbContext(const LibusbContextCalls& calls) : loop_(std::make_shared<Loop>()) {
  loop_->calls = calls;
}

LibusbContext::~LibusbContext() {
  if (events_.joinable()) {
    loop_->stop = true;
    loop_->calls.interrupt(loop_->context);
    // The last device may close on the event thread itself (from a
    // completion): that thread exits the context once its wait is over.
    if (events_.get_id() == std::this_thread::get_id()) {
      loop_->exitWhenStopped = true;
      events_.detach();
      return;
    }
    events_.join();
  }
  if (loop_->context != nullptr) loop_->calls.exit(loop_->context);
}

void* LibusbContext::get() {
  std::lock_guard guard(mutex_);
  if (!tried_) {
    tried_ = true;
    if (loop_->calls.init(&loop_->context) != 0) loop_->context = nullptr;
  }
  return loop_->context;
}

void LibusbContext::runEvents() {
  std::lock_guard guard(mutex_);
  if (events_.joinable() || loop_->context == nullptr) return;
  events_ = std::thread([loop = loop_] {
    while (!loop->stop) loop->calls.handleEvents(loop->context);
    if (loop->exitWhenStopped) loop->calls.exit(loop->context);
  });
}

}  // namespace brevix::platform::usb
