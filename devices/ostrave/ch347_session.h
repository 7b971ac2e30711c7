// One open CH347 programmer: a USB session over its link, whose report
// file is OSTRAVE_CH347_SIM_REPORT.
#pragma once

#include <memory>

#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/usb_session.h"

namespace brevix::ostrave {

extern const UsbBackendTraits kCh347Traits;

class Ch347Session final : public UsbSession {
 public:
  Ch347Session(std::shared_ptr<Ch347Link> link, bool freshLink)
      : UsbSession(std::move(link), freshLink, kCh347Traits) {}
};

}  // namespace brevix::ostrave
