// One open CH341A programmer, from Open to Close. Sessions opened on the
// same device share one link to it; the device's lock keeps their calls
// apart.
#pragma once

#include <memory>
#include <string>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/flash_session.h"

namespace brevix::ostrave {

class Ch341aSession final : public FlashSession {
 public:
  explicit Ch341aSession(std::shared_ptr<Ch341aLink> link);

  bool selfTest() override;

 private:
  CallPlan begin(Call call) override;
  // `ok`, unless the link failed during the call, which is said once.
  bool finish(bool ok) override;
  // On stderr, once until something else is to be said.
  void tell(const std::string& text) override;

  std::shared_ptr<Ch341aLink> device_;
  unsigned reportedFailures_ = 0;  // one bit per UsbStatus
  std::string told_;
};

}  // namespace brevix::ostrave
