// The devices of the selected USB type: the present interfaces of the
// type's interface class, at most 128, in enumeration order. A device's
// position is the number in its channel name (USB0, USB1, ...). One list
// per process, rebuilt by each enumeration that gets the class's interfaces.
//
// MISCUsbEnum reaches Enumerate through the channel registry's device
// counter, which this list registers for every type but 7. The mass-storage
// drive list registers its own scan for type 7 here, with
// SetMassStorageDriveCounter; nothing else calls SetUsbDeviceCounter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/core/comm_context.h"
#include "comm/usb/usb_base_device.h"

namespace brevix::comm {

class CUsbDeviceList {
 public:
  static constexpr std::uint32_t kMaxInterfaces = 128;

  static CUsbDeviceList& Instance();

  CUsbDeviceList();
  CUsbDeviceList(const CUsbDeviceList&) = delete;
  CUsbDeviceList& operator=(const CUsbDeviceList&) = delete;

  // The device count, or 0 when the enumeration failed. A type without an
  // interface class (7, or outside 1..9), or a class whose interfaces
  // cannot be listed, leaves the list as it was; otherwise the old devices
  // are destroyed first, and those found before a failure stay listed.
  std::uint16_t Enumerate(std::uint16_t usbType);
  std::int32_t Count() const;
  // Null for an index outside the list.
  CUsbComm* Get(std::int32_t index) const;

 private:
  void Clear();

  std::vector<std::unique_ptr<CUsbComm>> devices;
  // One per device, kept beside it; no operation uses them.
  std::vector<std::unique_ptr<CommContext>> contexts;
};

// Rescans the mass-storage drives and returns how many there are.
using DriveListCounter = std::uint32_t (*)();
// Installs the type 7 scan; returns the previous one. Without one, type 7
// finds nothing.
DriveListCounter SetMassStorageDriveCounter(DriveListCounter counter);

// The registry's device counter: the drive scan for type 7, Enumerate for
// every other type.
std::uint32_t CountUsbDevicesOfType(std::uint16_t usbType);

}  // namespace brevix::comm
