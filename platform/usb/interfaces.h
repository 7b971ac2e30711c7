// Device interfaces by class GUID, enumerated by member index the way the
// setup API hands them out: a snapshot of the present interfaces, then
// one interface per index until ERROR_NO_MORE_ITEMS.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/usb/backend.h"
#include "platform/usb/codes.h"
#include "platform/usb/guid.h"

namespace brevix::platform::usb {

// The setup API's records, for callers that keep them (28 bytes each on
// 32-bit builds, 32 on 64-bit ones). With no setup classes here, ClassGuid
// is the interface class.
struct SP_DEVICE_INTERFACE_DATA {
  std::uint32_t cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
  Guid InterfaceClassGuid;
  std::uint32_t Flags = 0;
  std::uintptr_t Reserved = 0;
};
struct SP_DEVINFO_DATA {
  std::uint32_t cbSize = sizeof(SP_DEVINFO_DATA);
  Guid ClassGuid;
  std::uint32_t DevInst = 0;
  std::uintptr_t Reserved = 0;
};
static_assert(sizeof(SP_DEVINFO_DATA) == (sizeof(void*) == 4 ? 28 : 32));
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void*) == 4 ? 28 : 32));
inline constexpr std::uint32_t SPINT_ACTIVE = 0x1;

SP_DEVICE_INTERFACE_DATA interfaceData(const DeviceInterface& found);
SP_DEVINFO_DATA deviceInfoData(const DeviceInterface& found);

class DeviceInfoSet {
 public:
  // ERROR_SUCCESS and the interface at `memberIndex`, or ERROR_NO_MORE_ITEMS
  // (out unchanged) past the last one.
  std::uint32_t enumDeviceInterfaces(std::uint32_t memberIndex, DeviceInterface& out) const;
  std::size_t size() const { return interfaces_.size(); }

 private:
  friend std::uint32_t getClassDevs(const Guid&, std::uint32_t, DeviceInfoSet&);
  std::vector<DeviceInterface> interfaces_;
};

// The present interfaces of `interfaceClass`: virtual devices first, then
// USB devices that the class map ties to the class. `flags` must include
// DIGCF_DEVICEINTERFACE (else ERROR_INVALID_PARAMETER); DIGCF_PRESENT is
// implied, absent devices are never listed.
std::uint32_t getClassDevs(const Guid& interfaceClass, std::uint32_t flags, DeviceInfoSet& out);

}  // namespace brevix::platform::usb
