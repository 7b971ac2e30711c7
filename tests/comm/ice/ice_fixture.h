// Common ground of the USB ICE and ROM emulator tests: a simulated device
// of the type enumerated and opened as USB0 through the exports, a virtual
// process clock, a recorder for poll callbacks and a pump that lets the
// channel's pauses pass.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "comm/misc_comm_api.h"
#include "comm/usb/usb_types.h"
#include "devices/sim/usb/sim_vendor_device.h"
#include "msg/tovrel.h"
#include "platform/tick.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/usb/usb.h"
#include "tests/support/scoped_env.h"

namespace brevix::comm::test {

namespace usb = platform::usb;
using sim::SimUsbEvent;

constexpr std::int32_t kUsb0 = MISC_USB_HANDLE_BASE;

constexpr std::uint32_t ErrorId(std::uint32_t messageId) {
  return (static_cast<std::uint32_t>(MISC_MODULE_CODE) << 16) | messageId;
}

// Advances the virtual clock by `stepMs` whenever a thread waits on it,
// so that pauses pass without real time. For tests without a poll thread,
// whose waits the test drives itself.
class ClockPump {
 public:
  ClockPump(platform::VirtualClock& clock, std::uint32_t stepMs)
      : thread_([this, &clock, stepMs] {
          while (!stop_) {
            if (clock.waitForParked(1, 10)) clock.advance(stepMs);
          }
        }) {}
  ~ClockPump() {
    stop_ = true;
    thread_.join();
  }
  ClockPump(const ClockPump&) = delete;
  ClockPump& operator=(const ClockPump&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the poll callbacks saw, from whichever thread they ran on.
class PollRecorder {
 public:
  static PollRecorder& Instance() {
    static PollRecorder recorder;
    return recorder;
  }
  static void Record(const MISCUsbPollResult* result) { Instance().Add(*result); }
  static MISCCallback Callback() { return reinterpret_cast<MISCCallback>(&Record); }

  void Add(const MISCUsbPollResult& result) {
    {
      std::lock_guard guard(mutex_);
      results_.push_back(result);
    }
    changed_.notify_all();
  }
  void Clear() {
    std::lock_guard guard(mutex_);
    results_.clear();
  }
  std::vector<MISCUsbPollResult> Results() {
    std::lock_guard guard(mutex_);
    return results_;
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return results_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MISCUsbPollResult> results_;
};

class SimDeviceTest : public ::testing::Test {
 protected:
  // No real USB device may answer for a test.
  const brevix::test::ScopedEnv usbMap_{"BREVIX_USB_MAP", "/nonexistent/brevix-ice-tests.ini"};
  void SetUp() override {
    CChannelTable::Instance().CloseAllChannels();
    LibraryState().pendingError = 0;
    LibraryState().errorMode = 0xFFFFFFFFu;
    TOVRELSetLastError(0, 0, nullptr, 0);
    PollRecorder::Instance().Clear();
  }

  void TearDown() override { CChannelTable::Instance().CloseAllChannels(); }

  // Registers the device under the type's class, enumerates and opens USB0.
  void OpenAs(std::uint16_t usbType, std::shared_ptr<sim::SimVendorDevice> device) {
    registration = usb::registerVirtualDevice(*UsbInterfaceClass(usbType), std::move(device));
    ASSERT_EQ(MISCUsbEnum(usbType), 1u);
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kUsb0);
  }

  static std::uint32_t LastErrorId() { return TOVRELGetLastErrorID(0); }
  static std::string LastErrorText() { return TOVRELGetLastErrorStr(0); }
  static std::uint32_t Pending() { return LibraryState().pendingError; }

  static std::vector<SimUsbEvent> Bulk(const std::vector<SimUsbEvent>& events,
                                       SimUsbEvent::Kind kind) {
    std::vector<SimUsbEvent> found;
    for (const SimUsbEvent& event : events) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }

  static std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
  }

  platform::VirtualClock clock{1000};
  platform::ScopedProcessClock clockScope{clock};
  ui::ScriptedPrompter prompter;
  ui::PrompterScope prompterScope{prompter};
  usb::VirtualDeviceRegistration registration;
};

}  // namespace brevix::comm::test
