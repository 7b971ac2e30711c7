// Device-change notifications for the main window: each one arrives as
// WM_DEVICECHANGE in the window's own queue. A simulated programmer
// (OSTRAVE_SIM_PLUG names its plug file) counts as plugged in while that
// file exists, so its plug file is watched too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_queue.h"

namespace brevix::app {

class DeviceChangeSubscription {
 public:
  explicit DeviceChangeSubscription(platform::WindowHandle window);
  ~DeviceChangeSubscription();
  DeviceChangeSubscription(const DeviceChangeSubscription&) = delete;
  DeviceChangeSubscription& operator=(const DeviceChangeSubscription&) = delete;

 private:
  std::uint64_t m_cookie = 0;
  std::string m_plugFile;
};

}  // namespace brevix::app
