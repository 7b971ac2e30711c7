/*
 * Tells registered listeners about device arrivals, removals and other changes. One background
 * thread runs while there are listeners; it waits for udev's usb events and compares the watched
 * presence files with their last known state. Both sources, and raiseDeviceChange(), end in
 * raise(), which calls the listeners on the raising thread. Without udev, the presence files alone
 * are watched.
 */
#include "platform/device_change.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brevix::platform {
namespace {

constexpr int kPresencePollMs = 200;

bool FileExists(const std::string& path) {
  struct stat info {};
  // Any failure of stat counts as absent, not just a missing file.
  return ::stat(path.c_str(), &info) == 0;
}

// udev's view of the usb subsystem; empty where no udev runs (containers).
class UdevSource {
 public:
  UdevSource() {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) return;
    // The null device type lets in whole devices as well as their interfaces, so plugging in one
    // device can raise several events.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }
  ~UdevSource() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
  }
  UdevSource(const UdevSource&) = delete;
  UdevSource& operator=(const UdevSource&) = delete;

  int fd() const { return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1; }

  // The event code of the next pending udev event, or 0 when none is left.
  unsigned receive() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return 0;
    const char* action = udev_device_get_action(device);
    // Copied because the action string belongs to the device, which is released next.
    const std::string what = action != nullptr ? action : "";
    udev_device_unref(device);
    if (what == "add") return DBT_DEVICEARRIVAL;
    if (what == "remove") return DBT_DEVICEREMOVECOMPLETE;
    return DBT_DEVNODES_CHANGED;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

class DeviceChangeHub {
 public:
  std::uint64_t add(DeviceChangeListener listener) {
    // Held to the end, so that starting the monitor here and stopping it in remove() cannot
    // overlap.
    std::lock_guard lifecycle(lifecycleMutex_);
    std::uint64_t cookie;
    bool first;
    {
      std::lock_guard lock(listenersMutex_);
      // Cookies start at 1, so 0 never names a listener.
      cookie = ++lastCookie_;
      first = listeners_.empty();
      listeners_.emplace(cookie, std::move(listener));
    }
    if (first) startMonitor();
    return cookie;
  }

  void remove(std::uint64_t cookie) {
    std::lock_guard lifecycle(lifecycleMutex_);
    bool last;
    {
      std::lock_guard lock(listenersMutex_);
      if (listeners_.erase(cookie) == 0) return;
      last = listeners_.empty();
    }
    // listenersMutex_ must be free by now: stopping joins the monitor thread, which may be waiting
    // for that mutex in raise().
    if (last) stopMonitor();
  }

  void raise(unsigned event) {
    // Held during the calls, so a listener is no longer running once remove() has returned. For
    // the same reason a listener must not add, remove or raise, as it would wait for itself.
    std::lock_guard lock(listenersMutex_);
    for (auto& [cookie, listener] : listeners_) listener(event);
  }

  void watch(const std::string& path) {
    std::lock_guard lock(presenceMutex_);
    // Stores the present state as the baseline, so a file that already exists raises no arrival.
    presence_[path] = FileExists(path);
  }

  void unwatch(const std::string& path) {
    std::lock_guard lock(presenceMutex_);
    presence_.erase(path);
  }

 private:
  void startMonitor() {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the stop descriptor no thread is started, and listeners hear only events raised
    // directly.
    if (stopFd_ < 0) return;
    monitor_ = std::thread([this] { runMonitor(); });
  }

  void stopMonitor() {
    if (stopFd_ < 0) return;
    const std::uint64_t one = 1;
    // Wakes the poll at once; the monitor loop has no other way to end.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    if (monitor_.joinable()) monitor_.join();
    ::close(stopFd_);
    stopFd_ = -1;
  }

  void runMonitor() {
    UdevSource udev;
    for (;;) {
      pollfd fds[2] = {{stopFd_, POLLIN, 0}, {udev.fd(), POLLIN, 0}};
      // Without udev only the first descriptor is polled, and revents of the second keeps its
      // initial 0.
      const int ready = ::poll(fds, udev.fd() >= 0 ? 2 : 1, kPresencePollMs);
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) return;
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        for (unsigned event = udev.receive(); event != 0; event = udev.receive()) raise(event);
      }
      // Runs after every wake-up, at the latest after 200 ms. The events are raised once
      // presenceMutex_ is free again, so a listener may watch or unwatch files.
      for (unsigned event : presenceChanges()) raise(event);
    }
  }

  std::vector<unsigned> presenceChanges() {
    std::vector<unsigned> events;
    std::lock_guard lock(presenceMutex_);
    for (auto& [path, present] : presence_) {
      const bool now = FileExists(path);
      // Only the state at each check counts: a file that comes and goes between two checks raises
      // nothing.
      if (now == present) continue;
      present = now;
      events.push_back(now ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE);
    }
    return events;
  }

  // Taken before listenersMutex_ wherever both are needed; it also guards monitor_ and stopFd_
  // against concurrent starts and stops.
  std::mutex lifecycleMutex_;
  std::mutex listenersMutex_;
  std::map<std::uint64_t, DeviceChangeListener> listeners_;
  std::uint64_t lastCookie_ = 0;
  std::mutex presenceMutex_;
  std::map<std::string, bool> presence_;
  std::thread monitor_;
  int stopFd_ = -1;
};

DeviceChangeHub& Hub() {
  static DeviceChangeHub* hub = new DeviceChangeHub;  // outlives static destructors
  return *hub;
}

}  // namespace

std::uint64_t addDeviceChangeListener(DeviceChangeListener listener) { return Hub().add(std::move(listener)); }
void removeDeviceChangeListener(std::uint64_t cookie) { Hub().remove(cookie); }
void raiseDeviceChange(unsigned event) { Hub().raise(event); }
void watchPresenceFile(const std::string& path) { Hub().watch(path); }
void unwatchPresenceFile(const std::string& path) { Hub().unwatch(path); }

}  // namespace brevix::platform
