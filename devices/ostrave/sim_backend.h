// The back end over the simulated programmer (devices/sim). The settings
// are read on every call, so a test can pull the plug or swap the chip
// between any two calls; the fault rules are read at each Open and count
// the calls of that session.
#pragma once

#include <memory>

#include "devices/ostrave/backend.h"
#include "devices/sim/sim_programmer.h"

namespace brevix::ostrave {

class SimBackend final : public Backend {
 public:
  int count() override;
  std::unique_ptr<Session> open(int index) override;

 private:
  sim::SimProgrammer programmer_;
};

}  // namespace brevix::ostrave
