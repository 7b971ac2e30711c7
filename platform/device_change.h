// The device-change broadcast: tells listeners that a device was plugged in
// or out. Sources: the udev monitor of the usb subsystem (one notification
// per udev event, so one plug usually brings several), presence files that
// stand for simulated devices, and raiseDeviceChange, which tests call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brevix::platform {

// The event codes a notification carries.
enum : unsigned {
  DBT_DEVNODES_CHANGED = 0x0007,
  DBT_DEVICEARRIVAL = 0x8000,
  DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

// Runs on the thread that raised the notification (the monitor's own
// thread for udev and presence files): keep it short, e.g. post a message.
// A listener must not add or remove listeners.
using DeviceChangeListener = std::function<void(unsigned event)>;

// The monitor runs while at least one listener is registered. Returns a
// cookie for removeDeviceChangeListener (never 0).
std::uint64_t addDeviceChangeListener(DeviceChangeListener listener);
// After this returns the listener is not running and will not run again.
void removeDeviceChangeListener(std::uint64_t cookie);

// Delivers `event` to every listener at once, on the calling thread.
void raiseDeviceChange(unsigned event);

// While watched, the file's appearing raises DBT_DEVICEARRIVAL and its
// disappearing DBT_DEVICEREMOVECOMPLETE (checked every 200 ms while the
// monitor runs).
void watchPresenceFile(const std::string& path);
void unwatchPresenceFile(const std::string& path);

}  // namespace brevix::platform
