// The back end over the simulated programmers (devices/sim): one per chip
// file of OSTRAVE_SIM_CHIP. The settings are read on every call, so a test
// can pull the plug or swap the chip between any two calls; the fault rules
// are read at each Open and count the calls of that session.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/ostrave/backend.h"
#include "devices/sim/sim_programmer.h"

namespace brevix::ostrave {

class SimBackend final : public Backend {
 public:
  int count() override;
  std::unique_ptr<Session> open(int index) override;
  std::shared_ptr<std::mutex> deviceLock(int index) override;

  // One programmer: its socket and the lock its sessions share.
  struct Programmer {
    sim::SimProgrammer socket;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::uint64_t writes = 0;  // by any of its sessions, under `lock`
  };

 private:
  std::shared_ptr<Programmer> programmer(std::size_t index);

  std::mutex lock_;
  std::vector<std::shared_ptr<Programmer>> programmers_;
};

}  // namespace brevix::ostrave
