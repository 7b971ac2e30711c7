#include "comm/usb/usb_types.h"

#include <array>

namespace brevix::comm {

namespace {

// Indexed by type - 1; null where the type enumerates no interface class.
constexpr std::array<const char*, 9> kInterfaceClasses = {
    "{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}",  // 1 USB ICE
    "{A7450044-A4F8-4EF0-B621-F18EBF840010}",  // 2 ROM emulator
    "{8E1182CF-D98A-4ABF-9E47-E252C7184E33}",  // 3 generic
    "{24CC9091-EEE8-404D-A5B5-AF88D10B2BC0}",  // 4 generic
    "{4D1E55B2-F16F-11CF-88CB-001111000030}",  // 5 HID
    "{77F49320-16EF-11D2-AD51-006097B514DD}",  // 6 PDIUSBD12
    nullptr,                                   // 7 mass storage: drive list
    "{4D04F220-53D0-4CC7-B22B-D0E11E430510}",  // 8 generic
    "{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}",  // 9 generic
};

}  // namespace

std::optional<platform::usb::Guid> UsbInterfaceClass(std::uint16_t usbType) {
  if (usbType < 1 || usbType > kInterfaceClasses.size()) return std::nullopt;
  const char* text = kInterfaceClasses[usbType - 1];
  if (text == nullptr) return std::nullopt;
  return platform::usb::Guid::parse(text);
}

}  // namespace brevix::comm
