#include "comm/usb/usb_device_list.h"

#include <new>
#include <optional>
#include <utility>

#include "comm/core/channel_registry.h"
#include "comm/usb/usb_types.h"
#include "platform/usb/interfaces.h"
#include "platform/usb/io.h"

namespace brevix::comm {

namespace usb = platform::usb;

namespace {

constinit DriveListCounter driveListCounter = nullptr;

struct DeviceCounterRegistration {
  DeviceCounterRegistration() { SetUsbDeviceCounter(&CountUsbDevicesOfType); }
};
const DeviceCounterRegistration kDeviceCounterRegistration;

// Made as the library loads, so before the channel table (made by the
// first export that needs it): the table's teardown at exit or unload,
// which destroys the channels still open, then runs while their devices
// are still there.
[[maybe_unused]] const bool kListBeforeTable = (CUsbDeviceList::Instance(), true);

}  // namespace

CUsbDeviceList::CUsbDeviceList() {
  // The devices close their pipes when the list goes at exit, through the
  // platform's table of handles: make sure that table exists before the
  // list does, so that it is torn down after it.
  usb::closeHandle(usb::INVALID_HANDLE_VALUE);
}

CUsbDeviceList& CUsbDeviceList::Instance() {
  static CUsbDeviceList list;
  return list;
}

std::uint16_t CUsbDeviceList::Enumerate(std::uint16_t usbType) {
  const std::optional<usb::Guid> interfaceClass = UsbInterfaceClass(usbType);
  if (!interfaceClass) return 0;
  usb::DeviceInfoSet present;
  if (usb::getClassDevs(*interfaceClass, usb::DIGCF_PRESENT | usb::DIGCF_DEVICEINTERFACE,
                        present) != usb::ERROR_SUCCESS) {
    return 0;
  }
  Clear();
  bool succeeded = true;  // also when the limit ends the loop
  for (std::uint32_t member = 0; member < kMaxInterfaces; ++member) {
    usb::DeviceInterface found;
    const std::uint32_t error = present.enumDeviceInterfaces(member, found);
    if (error != usb::ERROR_SUCCESS) {
      succeeded = error == usb::ERROR_NO_MORE_ITEMS;
      break;
    }
    try {
      devices.push_back(std::make_unique<CUsbComm>(found.devicePath, usb::deviceInfoData(found)));
      contexts.push_back(std::make_unique<CommContext>());
    } catch (const std::bad_alloc&) {
      // The two sequences stay in step.
      if (devices.size() > contexts.size()) devices.pop_back();
      succeeded = false;
      break;
    }
  }
  return succeeded ? static_cast<std::uint16_t>(devices.size()) : 0;
}

std::int32_t CUsbDeviceList::Count() const { return static_cast<std::int32_t>(devices.size()); }

CUsbComm* CUsbDeviceList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return devices[static_cast<std::size_t>(index)].get();
}

void CUsbDeviceList::Clear() {
  devices.clear();  // closes their pipes
  contexts.clear();
}

DriveListCounter SetMassStorageDriveCounter(DriveListCounter counter) {
  return std::exchange(driveListCounter, counter);
}

std::uint32_t CountUsbDevicesOfType(std::uint16_t usbType) {
  if (usbType == kUsbTypeMassStorage) {
    return driveListCounter != nullptr ? driveListCounter() : 0;
  }
  return CUsbDeviceList::Instance().Enumerate(usbType);
}

}  // namespace brevix::comm
