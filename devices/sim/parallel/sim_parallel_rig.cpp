#include "devices/sim/parallel/sim_parallel_rig.h"

namespace brevix::sim {

SimParallelRig::SimParallelRig(std::uint16_t ports, DriverFamily family)
    : ports_(ports),
      standard_(std::make_shared<SimParallelDriver>(family)),
      ecp_(std::make_shared<SimParallelDriver>(family)),
      rom_(std::make_shared<SimParallelDriver>(family)),
      standardName_(platform::driver::registerDriver(DeviceName("IEEE1284", family), standard_)),
      ecpName_(platform::driver::registerDriver(DeviceName("ECP1284", family), ecp_)),
      romName_(platform::driver::registerDriver(DeviceName("ENUMROM", family), rom_)) {}

std::string SimParallelRig::DeviceName(const std::string& base, DriverFamily family) {
  return "\\\\.\\" + base + (family == DriverFamily::nt ? ".SYS" : ".VXD");
}

void SimParallelRig::RemoveDrivers() {
  standardName_.remove();
  ecpName_.remove();
  romName_.remove();
}

}  // namespace brevix::sim
