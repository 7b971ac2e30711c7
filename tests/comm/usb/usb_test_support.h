// Common ground of the USB base tests: a virtual device that answers from a
// script, a USB channel class of the tests' own registered for type 3, and
// a fixture with a clean library state and a recording prompter.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comm/core/channel_registry.h"
#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "comm/usb/usb_base.h"
#include "comm/usb/usb_device_list.h"
#include "comm/usb/usb_types.h"
#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/usb/usb.h"
#include "tests/support/scoped_env.h"

namespace brevix::comm::test {

namespace usb = platform::usb;

constexpr std::uint16_t kTestType = 3;

inline usb::Guid ClassOf(std::uint16_t usbType) { return *UsbInterfaceClass(usbType); }

// Answers each request with the next scripted answer, and every request
// past the script in full. Data it returns is the request's position in
// the order of arrival plus 1, in every byte.
class TestDevice final : public usb::VirtualDevice {
 public:
  struct Answer {
    std::uint32_t count = 0;
    std::uint32_t error = usb::ERROR_SUCCESS;
    bool keepPending = false;  // the test ends it (or the caller cancels it)
  };
  static Answer Full() { return {UINT32_MAX}; }
  static Answer Count(std::uint32_t n) { return {n}; }
  static Answer Fail(std::uint32_t error) { return {0, error}; }
  static Answer Pending() { return {0, usb::ERROR_SUCCESS, true}; }

  void Script(std::vector<Answer> answers) {
    std::lock_guard guard(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  void RefusePipe(int pipe) { refused_.insert(pipe); }

  bool acceptOpen(int pipe) override { return !refused_.contains(pipe); }

  void submit(const std::shared_ptr<usb::Request>& request) override {
    Answer answer = Full();
    std::uint8_t fill = 0;
    {
      std::lock_guard guard(mutex_);
      seen_.push_back(request);
      fill = static_cast<std::uint8_t>(seen_.size());
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    arrived_.notify_all();
    if (onSubmit) onSubmit(*request);
    if (answer.keepPending) return;
    for (std::uint8_t& byte : request->output()) byte = fill;
    request->complete(answer.count, answer.error);
  }

  std::vector<std::shared_ptr<usb::Request>> Seen() {
    std::lock_guard guard(mutex_);
    return seen_;
  }
  // Waits (bounded, real time) until `n` requests have arrived.
  bool WaitForRequests(std::size_t n) {
    std::unique_lock guard(mutex_);
    return arrived_.wait_for(guard, std::chrono::seconds(20), [&] { return seen_.size() >= n; });
  }

  // Runs inside submit, before the answer: what a driver would do with
  // the caller's memory while the request is in flight.
  std::function<void(usb::Request&)> onSubmit;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Answer> answers_;
  std::vector<std::shared_ptr<usb::Request>> seen_;
  std::set<int> refused_;
};

// The request's error after it ended (ERROR_IO_INCOMPLETE while running).
inline std::uint32_t ErrorOf(usb::Request& request) {
  std::uint32_t count = 0;
  return request.result(count, 0);
}

// A USB channel kind for the tests: the generic pipe list, a StopDevice
// that answers what the test says.
class TestUsbChannel final : public CMiscUsbComm {
 public:
  TestUsbChannel() : CMiscUsbComm({kControlPipeId, kBulkReadPipeId, kBulkWritePipeId}) {}
  std::int32_t StopDevice() override {
    ++stopCalls;
    return stopResult;
  }
  CUsbComm* BoundDevice() const { return Device(); }

  static inline std::int32_t stopResult = 1;
  static inline int stopCalls = 0;
};

inline CMiscComm* NewTestUsbChannel() { return new TestUsbChannel; }

constexpr std::uint32_t ErrorId(std::uint32_t messageId) {
  return (static_cast<std::uint32_t>(kCommModuleCode) << 16) | messageId;
}

class UsbTest : public ::testing::Test {
 protected:
  // No real USB device may answer for a test.
  const brevix::test::ScopedEnv usbMap_{"BREVIX_USB_MAP", "/nonexistent/brevix-usb-tests.ini"};
  void SetUp() override {
    savedFactory_ = SetUsbChannelFactory(kTestType, &NewTestUsbChannel);
    savedDriveCounter_ = SetMassStorageDriveCounter(nullptr);
    TestUsbChannel::stopResult = 1;
    TestUsbChannel::stopCalls = 0;
    CChannelTable::Instance().CloseAllChannels();
    LibraryState().pendingError = 0;
    LibraryState().errorMode = 0xFFFFFFFFu;
    TOVRELSetLastError(0, 0, nullptr, 0);
  }

  void TearDown() override {
    CChannelTable::Instance().CloseAllChannels();
    SetUsbChannelFactory(kTestType, savedFactory_);
    SetMassStorageDriveCounter(savedDriveCounter_);
  }

  // Registers `count` devices of the type, each under `parent`.
  std::vector<std::shared_ptr<TestDevice>> AddDevices(std::size_t count,
                                                      std::uint16_t usbType = kTestType,
                                                      platform::DevInst parent = 0) {
    std::vector<std::shared_ptr<TestDevice>> added;
    for (std::size_t i = 0; i < count; ++i) {
      auto device = std::make_shared<TestDevice>();
      registrations.push_back(usb::registerVirtualDevice(ClassOf(usbType), device, parent));
      added.push_back(device);
    }
    return added;
  }

  static std::uint32_t LastErrorId() { return TOVRELGetLastErrorID(0); }
  static std::string LastErrorText() { return TOVRELGetLastErrorStr(0); }
  static CUsbDeviceList& List() { return CUsbDeviceList::Instance(); }

  ui::ScriptedPrompter prompter;
  ui::PrompterScope prompterScope{prompter};
  std::vector<usb::VirtualDeviceRegistration> registrations;

 private:
  ChannelFactory savedFactory_ = nullptr;
  DriveListCounter savedDriveCounter_ = nullptr;
};

}  // namespace brevix::comm::test
