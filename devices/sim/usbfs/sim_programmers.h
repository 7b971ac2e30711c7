// The simulated CH341As, CH347s and FTDI MPSSE adapters behind the
// emulated devices: the same device models, chips and settings as the
// simulated back ends use (OSTRAVE_SIM_JEDEC, _STATUS, _SFDP, _PLUG,
// OSTRAVE_CH341A_SIM_MODE and _TIMES, OSTRAVE_CH347_SIM_MODEL, _PLUG and
// _TIMES, OSTRAVE_FT232H_SIM_MODEL, _CHANNEL, _PLUG and _TIMES), with the
// chip files of the emulation's own lists, so that the back ends under test
// never see a simulator setting of theirs:
//
//   BREVIX_USBFS_CH341A_CHIP   chip files, ':' between them, one CH341A each
//   BREVIX_USBFS_CH347_CHIP    the same for CH347s
//   BREVIX_USBFS_FT232H_CHIP   the same for FTDI adapters
//
// Unset or empty: no programmer of that kind.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "devices/sim/usbfs/usb_descriptors.h"
#include "devices/sim/usbfs/usb_function.h"

namespace brevix::usbfs {

enum class ProgrammerKind { Ch341a, Ch347, Ft232h };

const char* kindName(ProgrammerKind kind);

// What the settings attach of one kind now.
struct Attached {
  std::size_t count = 0;  // 0 while unplugged
  DeviceDescription description;
};

class SimProgrammers {
 public:
  SimProgrammers();
  ~SimProgrammers();
  SimProgrammers(const SimProgrammers&) = delete;
  SimProgrammers& operator=(const SimProgrammers&) = delete;

  // Reads the settings now (and so lets the simulators see a plug pulled).
  Attached attached(ProgrammerKind kind);
  // The function of the `index`-th board of that kind as it is now, or
  // null when it has none (a CH341A in serial mode has no SPI function).
  std::unique_ptr<UsbFunction> function(ProgrammerKind kind, std::size_t index);

 private:
  struct Buses;
  std::unique_ptr<Buses> buses_;
};

}  // namespace brevix::usbfs
