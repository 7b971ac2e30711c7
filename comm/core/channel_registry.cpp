/*
 * Holds the function pointers that create channels, count USB devices and probe ports, and calls
 * the one that fits the request. The Set functions swap an entry and return the old one; a request
 * without an entry yields null or 0. Nothing here takes a lock.
 */
#include "comm/core/channel_registry.h"

#include <array>
#include <utility>

namespace brevix::comm {

namespace {

// Constant-initialised, so registrations from static constructors of any
// translation unit find them ready.
constinit std::array<ChannelFactory, 2> portFactories{};  // serial, parallel
// Indexed by the USB type itself, hence one slot more than the highest type; slot 0 stays unused.
constinit std::array<ChannelFactory, kMaxUsbType + 1> usbFactories{};
constinit UsbDeviceCounter usbDeviceCounter = nullptr;
constinit std::array<PortProbe, 2> portProbes{};

// Gives 1 for usb too, so callers must deal with usb first.
std::size_t PortIndex(ChannelKind kind) { return kind == ChannelKind::serial ? 0 : 1; }

bool IsUsbType(std::uint16_t usbType) {
  return usbType >= kMinUsbType && usbType <= kMaxUsbType;
}

}  // namespace

ChannelFactory SetChannelFactory(ChannelKind kind, ChannelFactory factory) {
  if (kind == ChannelKind::usb) return nullptr;
  return std::exchange(portFactories[PortIndex(kind)], factory);
}

ChannelFactory SetUsbChannelFactory(std::uint16_t usbType, ChannelFactory factory) {
  if (!IsUsbType(usbType)) return nullptr;
  return std::exchange(usbFactories[usbType], factory);
}

// The caller owns the new object. usbType matters only for usb.
CMiscComm* CreateChannel(ChannelKind kind, std::uint16_t usbType) {
  ChannelFactory factory = nullptr;
  if (kind != ChannelKind::usb) {
    factory = portFactories[PortIndex(kind)];
  } else if (IsUsbType(usbType)) {
    factory = usbFactories[usbType];
  }
  return factory != nullptr ? factory() : nullptr;
}

UsbDeviceCounter SetUsbDeviceCounter(UsbDeviceCounter counter) {
  return std::exchange(usbDeviceCounter, counter);
}

// The type goes to the counter without the 1 to 9 check.
std::uint32_t CountUsbDevices(std::uint16_t usbType) {
  return usbDeviceCounter != nullptr ? usbDeviceCounter(usbType) : 0;
}

PortProbe SetPortProbe(ChannelKind kind, PortProbe probe) {
  if (kind == ChannelKind::usb) return nullptr;
  return std::exchange(portProbes[PortIndex(kind)], probe);
}

std::uint16_t ProbePorts(ChannelKind kind) {
  if (kind == ChannelKind::usb) return 0;
  const PortProbe probe = portProbes[PortIndex(kind)];
  return probe != nullptr ? probe() : 0;
}

}  // namespace brevix::comm
