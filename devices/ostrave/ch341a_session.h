// One open CH341A programmer: a USB session over its link, whose report
// file is OSTRAVE_CH341A_SIM_REPORT.
#pragma once

#include <memory>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/usb_session.h"

namespace brevix::ostrave {

extern const UsbBackendTraits kCh341aTraits;

class Ch341aSession final : public UsbSession {
 public:
  Ch341aSession(std::shared_ptr<Ch341aLink> link, bool freshLink)
      : UsbSession(std::move(link), freshLink, kCh341aTraits) {}
};

}  // namespace brevix::ostrave
