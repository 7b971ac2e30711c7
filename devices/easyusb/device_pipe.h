// Finding the attached PDIUSBD12 device and opening one of its endpoints.
#pragma once

#include <cstdint>
#include <string>

#include "platform/usb/codes.h"

namespace brevix::easyusb {

// The interface class that the PDIUSBD12 driver registers its devices under.
inline constexpr const char* kPdiusbd12InterfaceClass = "{77F49320-16EF-11D2-AD51-006097B514DD}";

// "\PIPE02" for endpoint 2.
std::string PipeSuffix(std::uint32_t endpoint);

// Opens endpoint `endpoint` of the device for `access` (GENERIC_READ or
// GENERIC_WRITE); INVALID_HANDLE_VALUE when no device is present or the
// endpoint does not open. The device found is kept while it stays present,
// so a transfer of many blocks looks it up once.
platform::usb::Handle OpenEndpoint(std::uint32_t endpoint, std::uint32_t access);

}  // namespace brevix::easyusb
