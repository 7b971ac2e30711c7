// Faults of the USB link of an emulated programmer, one list a device:
//
//   stall:N     the N-th bulk URB stalls; its endpoint stays halted until
//               the host clears the halt (or the device is plugged in again)
//   timeout:N   from the N-th bulk URB on, the device answers nothing
//               (it NAKs every packet): the host's time-outs end each URB
//   short:N     the first bulk IN URB from the N-th on gets half of the
//               answer due (a short packet where a full one is due)
//   gone:N      the device is unplugged while the N-th bulk URB is in flight
//   noaccess    the device node cannot be opened (no udev rule)
//   driver      a kernel driver holds the SPI interface at plug-in, as on
//               systems with a driver for the chip; the host detaches it
//
// separated by ','. N counts the bulk URBs since the device was plugged
// in, from 1. Each fault happens once: the device plugged in again works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::usbfs {

enum class FaultKind { Stall, Timeout, Short, Gone };

struct Fault {
  FaultKind kind = FaultKind::Stall;
  std::uint64_t urb = 1;
};

struct FaultPlan {
  std::vector<Fault> faults;
  bool noAccess = false;
  bool driverBound = false;
};

// Nothing, with the reason in `error`, for a text that is not a plan.
std::optional<FaultPlan> parseFaultPlan(const std::string& text, std::string& error);

}  // namespace brevix::usbfs
