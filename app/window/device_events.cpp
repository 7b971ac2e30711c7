#include "app/window/device_events.h"

#include <cstdlib>

#include "app/window/programmer_dlg.h"
#include "platform/device_change.h"

namespace brevix::app {

DeviceChangeSubscription::DeviceChangeSubscription(platform::WindowHandle window) {
  const char* plug = std::getenv("OSTRAVE_SIM_PLUG");
  if (plug != nullptr && *plug != '\0') {
    m_plugFile = plug;
    platform::watchPresenceFile(m_plugFile);
  }
  m_cookie = platform::addDeviceChangeListener([window](unsigned event) {
    platform::postMessage(window, platform::WM_DEVICECHANGE, event, 0);
  });
}

DeviceChangeSubscription::~DeviceChangeSubscription() {
  platform::removeDeviceChangeListener(m_cookie);
  if (!m_plugFile.empty()) platform::unwatchPresenceFile(m_plugFile);
}

// Every notification, whatever its event, counts and asks for a quiet
// detection; while the worker is busy it only counts.
void CProgrammerDlg::OnDeviceChange(unsigned) {
  if (m_worker) m_worker->DeviceChanged();
}

}  // namespace brevix::app
