// One open CH341A programmer, from Open to Close. Sessions opened on the
// same device share one link to it; the device's lock keeps their calls
// apart. On a simulated device that keeps a modelled clock, Close appends
// the cost of the connection to the simulator's report file, if one is
// asked for (OSTRAVE_CH341A_SIM_REPORT).
#pragma once

#include <memory>
#include <string>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/flash_session.h"
#include "devices/sim/model_clock.h"

namespace brevix::ostrave {

class Ch341aSession final : public FlashSession {
 public:
  // `freshLink`: the link was set up for this session, whose cost then
  // counts from the link's start.
  Ch341aSession(std::shared_ptr<Ch341aLink> link, bool freshLink);

  bool selfTest() override;
  void close() override;

 private:
  CallPlan begin(Call call) override;
  // `ok`, unless the link failed during the call, which is said once.
  bool finish(bool ok) override;
  // On stderr, once until something else is to be said.
  void tell(const std::string& text) override;

  void report();

  std::shared_ptr<Ch341aLink> device_;
  sim::ModelFigures opened_;
  unsigned reportedFailures_ = 0;  // one bit per UsbStatus
  std::string told_;
};

}  // namespace brevix::ostrave
