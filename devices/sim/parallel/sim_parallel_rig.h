// A machine with parallel ports and the three parallel-port drivers of one
// platform family, for tests and demos: installs the port set and
// registers the standard, ECP and ROM drivers under their device names;
// undoes both when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/sim/parallel/sim_parallel_driver.h"
#include "platform/driver/driver_namespace.h"
#include "platform/driver/parallel_ports.h"

namespace brevix::sim {

class SimParallelRig {
 public:
  // ports: bit n - 1 for LPTn.
  explicit SimParallelRig(std::uint16_t ports = 0x7, DriverFamily family = DriverFamily::nt);

  SimParallelDriver& standard() { return *standard_; }
  SimParallelDriver& ecp() { return *ecp_; }
  SimParallelDriver& rom() { return *rom_; }
  platform::driver::SimulatedParallelPorts& ports() { return ports_; }

  // Device names of the family: "\\.\IEEE1284.SYS", "\\.\ECP1284.SYS",
  // "\\.\ENUMROM.SYS" (".VXD" for the legacy family).
  static std::string DeviceName(const std::string& base, DriverFamily family);

  // As if no driver were installed.
  void RemoveDrivers();

 private:
  platform::driver::SimulatedParallelPorts ports_;
  std::shared_ptr<SimParallelDriver> standard_, ecp_, rom_;
  platform::driver::DriverRegistration standardName_, ecpName_, romName_;
};

}  // namespace brevix::sim
