/*
 * Gathers the interfaces of a class from both back ends into a DeviceInfoSet, which callers then
 * walk by index. Two helpers recast a found interface as setup API records.
 */
#include "platform/usb/interfaces.h"

namespace brevix::platform::usb {

SP_DEVICE_INTERFACE_DATA interfaceData(const DeviceInterface& found) {
  SP_DEVICE_INTERFACE_DATA data;
  data.InterfaceClassGuid = found.interfaceClassGuid;
  data.Flags = SPINT_ACTIVE;
  return data;
}

SP_DEVINFO_DATA deviceInfoData(const DeviceInterface& found) {
  SP_DEVINFO_DATA data;
  data.ClassGuid = found.interfaceClassGuid;
  data.DevInst = found.devInst;
  return data;
}

std::uint32_t DeviceInfoSet::enumDeviceInterfaces(std::uint32_t memberIndex,
                                                  DeviceInterface& out) const {
  // The index is unsigned, so this one test covers the whole range; an empty set fails at index 0.
  if (memberIndex >= interfaces_.size()) return ERROR_NO_MORE_ITEMS;
  out = interfaces_[memberIndex];
  return ERROR_SUCCESS;
}

std::uint32_t getClassDevs(const Guid& interfaceClass, std::uint32_t flags, DeviceInfoSet& out) {
  if ((flags & DIGCF_DEVICEINTERFACE) == 0) return ERROR_INVALID_PARAMETER;
  std::vector<DeviceInterface> found;
  virtualBackend().interfaces(interfaceClass, found);
  libusbBackend().interfaces(interfaceClass, found);
  // Replaces the old list in one step; when the flags are refused above, the set keeps its
  // contents.
  out.interfaces_ = std::move(found);
  return ERROR_SUCCESS;
}

}  // namespace brevix::platform::usb
