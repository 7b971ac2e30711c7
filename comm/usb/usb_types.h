// The USB types 1..9 that MISCUsbEnum selects: each names the device
// interface class whose present interfaces make up the device list. Type 7
// (mass storage) has no class; its devices are the drive list instead.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/usb/guid.h"

namespace brevix::comm {

enum UsbType : std::uint16_t {
  kUsbTypeIce = 1,
  kUsbTypeRomEmulator = 2,
  kUsbTypeGeneric3 = 3,
  kUsbTypeGeneric4 = 4,
  kUsbTypeHid = 5,
  kUsbTypePdiusbd12 = 6,
  kUsbTypeMassStorage = 7,
  kUsbTypeGeneric8 = 8,
  kUsbTypeGeneric9 = 9,
};

// Nothing for type 7 and for any type outside 1..9.
std::optional<platform::usb::Guid> UsbInterfaceClass(std::uint16_t usbType);

}  // namespace brevix::comm
