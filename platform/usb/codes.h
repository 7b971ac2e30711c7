// The numbers that callers of the USB service see: handles, access rights,
// enumeration flags, control codes and result codes. Results are the
// Windows error numbers the channels test for (0 is success).
#pragma once

#include <cstdint>

#include "platform/device_tree.h"

namespace brevix::platform::usb {

// A handle on a device interface or one of its pipes. Handles are never
// reused within a process, so a stale one fails instead of reaching a
// newer file.
using Handle = std::intptr_t;
inline constexpr Handle INVALID_HANDLE_VALUE = -1;

using platform::DevInst;

enum : std::uint32_t {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
};

enum : std::uint32_t {
  DIGCF_PRESENT = 0x02,
  DIGCF_DEVICEINTERFACE = 0x10,
};

enum : std::uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,  // a request the device or back end does not know
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_GEN_FAILURE = 31,  // the device refused (stall, overflow, I/O error)
  ERROR_NOT_SUPPORTED = 50,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_SEM_TIMEOUT = 121,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_IO_INCOMPLETE = 996,
  ERROR_IO_PENDING = 997,
  ERROR_DEVICE_NOT_CONNECTED = 1167,
};

constexpr std::uint32_t CTL_CODE(std::uint32_t deviceType, std::uint32_t function,
                                 std::uint32_t method, std::uint32_t access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr std::uint32_t FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr std::uint32_t METHOD_BUFFERED = 0;
inline constexpr std::uint32_t FILE_ANY_ACCESS = 0;

// Vendor (or any) control requests: input = 8-byte setup packet. IN: the
// data stage lands in the output buffer. OUT: the data stage follows the
// packet in the input, wLength bytes of it.
inline constexpr std::uint32_t IOCTL_VENDOR_IN = 0x0022203C;
inline constexpr std::uint32_t IOCTL_VENDOR_OUT = 0x00222040;
static_assert(IOCTL_VENDOR_IN == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80F, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(IOCTL_VENDOR_OUT == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, METHOD_BUFFERED, FILE_ANY_ACCESS));

}  // namespace brevix::platform::usb
