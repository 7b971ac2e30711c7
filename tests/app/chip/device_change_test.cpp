// Device changes: every notification reaches the window as WM_DEVICECHANGE
// and asks for a quiet detection; those that arrive while one runs are
// counted, and the count decides whether it runs once more.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "platform/device_change.h"
#include "platform/message_queue.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::kWaitMs;
using testing::WindowDriver;

// Holds XB90T4Enum, the first call of every detection, while closed.
struct EnumGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  bool waiting = false;
  int calls = 0;
  XB90T4EnumFn real = nullptr;
};
EnumGate gate;

int GatedEnum() {
  std::unique_lock lock(gate.mutex);
  ++gate.calls;
  gate.waiting = gate.closed;
  gate.changed.notify_all();
  gate.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return !gate.closed; });
  gate.waiting = false;
  const XB90T4EnumFn real = gate.real;
  lock.unlock();
  return real();
}

// Once armed, holds the next XB90T4Read until released: a command that
// surely runs while a device changes.
struct ReadGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool held = false;
  bool released = false;
  XB90T4ReadFn real = nullptr;
};
ReadGate readGate;

int GatedRead(int handle, unsigned char* buffer, int count, unsigned int address, int* bytesRead) {
  {
    std::unique_lock lock(readGate.mutex);
    if (readGate.armed) {
      readGate.armed = false;
      readGate.held = true;
      readGate.changed.notify_all();
      readGate.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return readGate.released; });
    }
  }
  return readGate.real(handle, buffer, count, address, bytesRead);
}

class DeviceChangeTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    InsertChip(2097152);
    products_ = LoadDeviceLibrary();
    const SymbolLookup real = products_.deviceSymbols;
    gate.real = reinterpret_cast<XB90T4EnumFn>(real("XB90T4Enum"));
    gate.calls = 0;
    gate.closed = false;
    {
      std::lock_guard lock(readGate.mutex);
      readGate.real = reinterpret_cast<XB90T4ReadFn>(real("XB90T4Read"));
      readGate.armed = readGate.held = readGate.released = false;
    }
    products_.deviceSymbols = [real](const char* name) -> void* {
      const std::string wanted(name);
      if (wanted == "XB90T4Enum") return reinterpret_cast<void*>(&GatedEnum);
      if (wanted == "XB90T4Read") return reinterpret_cast<void*>(&GatedRead);
      return real(name);
    };
    window_ = std::make_unique<WindowDriver>(products_);
    ASSERT_TRUE(window_->Create());
    ASSERT_TRUE(window_->WaitIdle());
  }
  void TearDown() override {
    OpenGate();
    ReleaseRead();
    window_.reset();
    AppTest::TearDown();
  }

  int Calls() {
    std::lock_guard lock(gate.mutex);
    return gate.calls;
  }
  void CloseGate() {
    std::lock_guard lock(gate.mutex);
    gate.closed = true;
  }
  void OpenGate() {
    std::lock_guard lock(gate.mutex);
    gate.closed = false;
    gate.changed.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock lock(gate.mutex);
    return gate.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return gate.waiting; });
  }
  void ArmRead() {
    std::lock_guard lock(readGate.mutex);
    readGate.armed = true;
  }
  bool WaitReadHeld() {
    std::unique_lock lock(readGate.mutex);
    return readGate.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return readGate.held; });
  }
  void ReleaseRead() {
    std::lock_guard lock(readGate.mutex);
    readGate.released = true;
    readGate.changed.notify_all();
  }
  // Handles the window's messages until the worker has counted `count`
  // device changes.
  bool WaitForCount(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (window_->Dialog().Worker().DeviceChangeCount() >= count) return true;
      platform::waitAndDispatch(50);
    }
    return false;
  }
  void Notify() {
    platform::raiseDeviceChange(platform::DBT_DEVNODES_CHANGED);
    window_->Pump();
  }
  // Waits for the status line to show `text`, handling the window's
  // messages meanwhile (device changes come from the monitor's thread).
  bool WaitForStatus(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (window_->Model().text(IDC_STATUS) == text) return true;
      platform::waitAndDispatch(50);
    }
    return false;
  }

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

struct CountCase {
  int notifications;  // the one that wakes the worker included
  bool detectsAgain;
};

class CountingRuleTest : public DeviceChangeTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountingRuleTest, DetectsOnceMoreOnlyForTheCountsOfTheRule) {
  const int before = Calls();
  CloseGate();
  Notify();
  ASSERT_TRUE(WaitHeld());
  for (int i = 1; i < GetParam().notifications; ++i) Notify();
  OpenGate();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Calls() - before, GetParam().detectsAgain ? 2 : 1);
  EXPECT_EQ(window_->Dialog().Worker().DeviceChangeCount(), 0);

  // The next notification starts afresh.
  Notify();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Calls() - before, GetParam().detectsAgain ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(Counts, CountingRuleTest,
                         ::testing::Values(CountCase{1, false}, CountCase{47, false}, CountCase{48, true},
                                           CountCase{50, true}, CountCase{64, false}, CountCase{80, false},
                                           CountCase{96, true}, CountCase{112, false}),
                         [](const auto& info) { return "count_" + std::to_string(info.param.notifications); });

TEST_F(DeviceChangeTest, ANotificationWhileIdleDetectsAtOnce) {
  const int before = Calls();
  Plug(false);
  Notify();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Calls() - before, 1);
  EXPECT_EQ(window_->Model().text(IDC_STATUS), "device not connected...");
}

TEST_F(DeviceChangeTest, UnpluggingAndReplugingIsNoticedWithoutUserAction) {
  ASSERT_EQ(window_->Model().text(IDC_STATUS), "device connected，find2MBchip");
  Plug(false);
  ASSERT_TRUE(WaitForStatus("device not connected..."));
  const auto status = window_->Model().control(IDC_STATUS);
  EXPECT_EQ(status->textColor, ui::rgb(255, 255, 255));
  EXPECT_EQ(status->backgroundColor, ui::rgb(255, 0, 0));
  Plug(true);
  EXPECT_TRUE(WaitForStatus("device connected，find2MBchip"));
}

// A programmer pulled while a read runs: the read fails, and the change
// that came meanwhile is looked at once it ends, so the status says the
// programmer is gone without F5; plugged in again, it is found again.
TEST_F(DeviceChangeTest, AChangeDuringACommandIsLookedAtOnceItEnds) {
  ArmRead();
  window_->Click(IDC_READ);
  ASSERT_TRUE(WaitReadHeld());
  const int before = Calls();
  Plug(false);
  ASSERT_TRUE(WaitForCount(1));  // the window heard of it while the read was held
  ReleaseRead();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Calls() - before, 1);  // one quiet detection, after the read
  EXPECT_EQ(window_->Model().text(IDC_STATUS), "device not connected...");
  EXPECT_EQ(window_->Dialog().Worker().DeviceChangeCount(), 0);
  Plug(true);
  EXPECT_TRUE(WaitForStatus("device connected，find2MBchip"));
}

// Another device on the bus came or went while a read did its work: the
// read's status line stays, and no detection runs for it.
TEST_F(DeviceChangeTest, AChangeDuringACommandThatSucceededKeepsItsStatus) {
  ArmRead();
  window_->Click(IDC_READ);
  ASSERT_TRUE(WaitReadHeld());
  const int before = Calls();
  Notify();
  ASSERT_TRUE(WaitForCount(1));
  ReleaseRead();
  ASSERT_TRUE(window_->WaitIdle());
  EXPECT_EQ(Calls() - before, 0);
  EXPECT_EQ(window_->Model().text(IDC_STATUS), "read success！");
  EXPECT_EQ(window_->Dialog().Worker().DeviceChangeCount(), 0);
}

TEST_F(DeviceChangeTest, NoNotificationReachesAClosedWindow) {
  window_->Close();
  ASSERT_TRUE(window_->Dialog().Ended());
  platform::raiseDeviceChange(platform::DBT_DEVICEARRIVAL);
  EXPECT_EQ(platform::dispatchPending(), 0);
}

}  // namespace
}  // namespace brevix::app
