// What a USB programmer's link gives its sessions beyond SPI: the device's
// set-up, its self-test, the failure of the current library call, the
// modelled cost where the device is simulated, what the programmer is and
// the SPI clock it runs at.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/spi_transport.h"
#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class UsbSpiLink : public SpiTransport {
 public:
  // Claims the interface and sets the device up for SPI.
  virtual usb::UsbStatus start() = 0;
  // True when the device gives its device descriptor and its SPI engine
  // answers a transaction.
  virtual bool answers() = 0;
  // Starts a library call: forgets the failure of the last one. False
  // when the device is gone for good.
  virtual bool beginCall() = 0;
  // The first failure since beginCall, Ok if none.
  virtual usb::UsbStatus failure() const = 0;
  virtual bool lost() const = 0;
  // A simulated device's account of a session's cost from now on, or
  // from just before the link was set up for the session it was set up
  // for; null on real hardware.
  virtual std::unique_ptr<usb::CostSpan> costSpan(bool sinceSetUp) = 0;

  // The programmer, with the clock it runs at now.
  virtual ProgrammerReport describe() const = 0;
  // The fastest clock the device has at or below `khz` (its slowest when
  // none is), set up on the device; false when the device failed. `set`
  // is the clock it runs at afterwards.
  virtual bool setClock(std::uint32_t khz, std::uint32_t& set) = 0;
};

}  // namespace brevix::ostrave
