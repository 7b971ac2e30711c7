// The libusb context's lifetime: it ends with the last share, the process's
// or a device's, whichever goes last, and stops its event thread first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/usb/libusb_context.h"

namespace brevix::platform::usb {
namespace {

// What the fake libusb saw, in order.
struct FakeLibusb {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<int> waits{0};
  int initResult = 0;
  int context = 42;
  // Runs once inside a wait for events, on the event thread.
  std::function<void()> duringWait;
  void setDuringWait(std::function<void()> action) {
    std::lock_guard guard(mutex);
    duringWait = std::move(action);
  }
  std::function<void()> takeDuringWait() {
    std::lock_guard guard(mutex);
    return std::exchange(duringWait, nullptr);
  }

  void note(const std::string& call) {
    std::lock_guard guard(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> seen() {
    std::lock_guard guard(mutex);
    return calls;
  }
};

FakeLibusb* fake = nullptr;

const LibusbContextCalls kFakeCalls{
    [](void** context) {
      fake->note("init");
      *context = &fake->context;
      return fake->initResult;
    },
    [](void* context) { fake->note(context == &fake->context ? "exit" : "exit of another"); },
    [](void*) {
      ++fake->waits;
      if (auto action = fake->takeDuringWait()) action();
      std::this_thread::yield();
    },
    [](void*) { fake->note("interrupt"); },
};

class LibusbContextTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &libusb; }
  void TearDown() override { fake = nullptr; }

  // Until the event thread has waited for events at least once (bounded).
  bool awaitEventThread() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (libusb.waits == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
    return true;
  }

  FakeLibusb libusb;
};

TEST_F(LibusbContextTest, ADeviceStillOpenKeepsTheContextAfterTheProcessLetsGo) {
  auto process = std::make_shared<LibusbContext>(kFakeCalls);
  ASSERT_EQ(process->get(), &libusb.context);
  process->runEvents();
  ASSERT_TRUE(awaitEventThread());
  std::shared_ptr<LibusbContext> device = process;  // as an open device holds it

  process.reset();  // the static teardown
  EXPECT_EQ(libusb.seen(), std::vector<std::string>{"init"});
  const int waitsBefore = libusb.waits;
  // The event thread still runs for the device's cancelled transfers.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (libusb.waits == waitsBefore && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  EXPECT_GT(libusb.waits, waitsBefore);

  device.reset();  // the handle closes last
  EXPECT_EQ(libusb.seen(), (std::vector<std::string>{"init", "interrupt", "exit"}));
}

TEST_F(LibusbContextTest, StartsOnceAndNotAtAllWhenLibusbCannot) {
  {
    LibusbContext context(kFakeCalls);
    EXPECT_EQ(context.get(), &libusb.context);
    EXPECT_EQ(context.get(), &libusb.context);
  }
  EXPECT_EQ(libusb.seen(), (std::vector<std::string>{"init", "exit"}));

  libusb.calls.clear();
  libusb.initResult = -99;
  {
    LibusbContext context(kFakeCalls);
    EXPECT_EQ(context.get(), nullptr);
    context.runEvents();  // nothing to run
  }
  EXPECT_EQ(libusb.seen(), std::vector<std::string>{"init"});
  EXPECT_EQ(libusb.waits, 0);
}

TEST_F(LibusbContextTest, TheLastShareMayGoOnTheEventThreadItself) {
  auto context = std::make_shared<LibusbContext>(kFakeCalls);
  ASSERT_NE(context->get(), nullptr);
  std::shared_ptr<LibusbContext> device = context;
  context->runEvents();
  context.reset();
  // A completion on the event thread closes the last device.
  std::atomic<bool> exited{false};
  libusb.setDuringWait([&] { device.reset(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const std::vector<std::string> calls = libusb.seen();
    if (!calls.empty() && calls.back() == "exit") {
      exited = true;
      break;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(exited);
  EXPECT_EQ(libusb.seen(), (std::vector<std::string>{"init", "interrupt", "exit"}));
}

}  // namespace
}  // namespace brevix::platform::usb
