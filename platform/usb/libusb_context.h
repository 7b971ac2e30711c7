// The process's libusb context and the thread that completes its
// transfers. It is shared: the process holds one share until its static
// teardown, and every device opened through it holds another, so the
// context ends with the last of them and outlives every device handle still
// open at exit, whatever order the teardown takes. The libusb calls come in
// as functions (the context as an opaque pointer), so that the system side
// stays the only code that includes libusb.h and tests can watch the order.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace brevix::platform::usb {

struct LibusbContextCalls {
  int (*init)(void** context);  // 0 on success
  void (*exit)(void* context);
  void (*handleEvents)(void* context);  // one wait for events, bounded
  void (*interrupt)(void* context);     // ends a wait in handleEvents
};

class LibusbContext {
 public:
  explicit LibusbContext(const LibusbContextCalls& calls);
  // Stops the event thread, then exits the context.
  ~LibusbContext();
  LibusbContext(const LibusbContext&) = delete;
  LibusbContext& operator=(const LibusbContext&) = delete;

  // The context, made on first use; null when libusb cannot start.
  void* get();
  // Starts the event thread, once, for a context that started.
  void runEvents();

 private:
  // What the event thread uses: it may outlive this object when the last
  // share goes on that thread, which then exits the context itself.
  struct Loop {
    LibusbContextCalls calls;
    void* context = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> exitWhenStopped{false};
  };

  std::mutex mutex_;
  bool tried_ = false;
  const std::shared_ptr<Loop> loop_;
  std::thread events_;
};

// The process's share of the system's context (see libusb_system.cpp).
std::shared_ptr<LibusbContext> systemLibusbContext();

}  // namespace brevix::platform::usb
