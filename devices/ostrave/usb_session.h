// One open USB programmer of any kind, from Open to Close. Sessions
// opened on the same device share one link to it; the device's lock keeps
// their calls apart. On a simulated device that keeps a modelled clock,
// Close appends the cost of the connection to the simulator's report
// file, if one is asked for.
#pragma once

#include <memory>
#include <string>

#include "devices/ostrave/flash_session.h"
#include "devices/ostrave/usb_link.h"

namespace brevix::ostrave {

class UsbSession final : public FlashSession {
 public:
  // `freshLink`: the link was set up for this session, whose cost then
  // counts from the link's start. Its lines on stderr begin
  // "libostrave: <tag>: ".
  UsbSession(std::shared_ptr<UsbLink> link, bool freshLink, const char* tag);

  bool selfTest() override;
  bool programmer(ProgrammerReport& report) override;
  bool setSpiClock(int khz, int& set) override;
  void close() override;

 private:
  CallPlan begin(Call call) override;
  // `ok`, unless the link failed during the call, which is said once.
  bool finish(bool ok) override;
  // On stderr, once until something else is to be said.
  void tell(const std::string& text) override;

  std::shared_ptr<UsbLink> device_;
  const char* tag_;
  std::unique_ptr<usb::CostSpan> cost_;  // null on real hardware
  unsigned reportedFailures_ = 0;  // one bit per UsbStatus
  std::string told_;
};

}  // namespace brevix::ostrave
