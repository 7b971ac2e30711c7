// The device-change broadcast itself: listeners, the test trigger and the
// presence files that stand for simulated devices.
#include "platform/device_change.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevix::platform {
namespace {

class Recorder {
 public:
  DeviceChangeListener Listener() {
    return [this](unsigned event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
  }
  std::vector<unsigned> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> events_;
};

TEST(DeviceChangeService, TriggerReachesEveryListenerUntilRemoved) {
  Recorder first, second;
  const std::uint64_t a = addDeviceChangeListener(first.Listener());
  const std::uint64_t b = addDeviceChangeListener(second.Listener());
  EXPECT_NE(a, b);
  raiseDeviceChange(DBT_DEVICEARRIVAL);
  removeDeviceChangeListener(a);
  raiseDeviceChange(DBT_DEVICEREMOVECOMPLETE);
  removeDeviceChangeListener(b);
  raiseDeviceChange(DBT_DEVNODES_CHANGED);
  EXPECT_EQ(first.Events(), std::vector<unsigned>{DBT_DEVICEARRIVAL});
  EXPECT_EQ(second.Events(), (std::vector<unsigned>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
}

TEST(DeviceChangeService, PresenceFileComingAndGoingIsADeviceChange) {
  const test::TempDir dir("brevix-presence");
  const std::string file = dir.file("plug");
  Recorder recorder;
  watchPresenceFile(file);
  const std::uint64_t cookie = addDeviceChangeListener(recorder.Listener());
  std::FILE* created = std::fopen(file.c_str(), "w");
  ASSERT_NE(created, nullptr);
  std::fclose(created);
  ASSERT_TRUE(recorder.WaitFor(1));
  std::filesystem::remove(file);
  ASSERT_TRUE(recorder.WaitFor(2));
  removeDeviceChangeListener(cookie);
  unwatchPresenceFile(file);
  // udev may add events of real devices; the file's own come in order.
  std::vector<unsigned> own;
  for (unsigned e : recorder.Events()) {
    if (e != DBT_DEVNODES_CHANGED) own.push_back(e);
  }
  ASSERT_GE(own.size(), 2u);
  EXPECT_EQ(own[0], DBT_DEVICEARRIVAL);
  EXPECT_EQ(own[1], DBT_DEVICEREMOVECOMPLETE);
}

}  // namespace
}  // namespace brevix::platform
