// How the libusb back end turns the system's terms into libusb's and back:
// port chains and device paths, pipes and endpoints, control codes with
// setup packets and control transfers, libusb results and error numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/usb/guid.h"
#include "platform/usb/libusb_api.h"

namespace brevix::platform::usb {

// "1-1.4" for bus 1, ports 1 then 4: stable while the device stays in the
// same port, unlike its address. "usb1" for the root hub of bus 1.
std::string portChainName(std::uint8_t bus, std::span<const std::uint8_t> ports);
// The chain of the parent hub: "1-1.4" -> "1-1" -> "usb1" -> "" (none).
std::string parentChainName(std::string_view chain);

// "\\?\usb#1-1.4#{class GUID}"
std::string usbDevicePath(std::string_view chain, const Guid& interfaceClass);
struct UsbDevicePath {
  std::string chain;
  Guid interfaceClass;
};
std::optional<UsbDevicePath> parseUsbDevicePath(std::string_view devicePath);

// PIPE(2k) is the k-th bulk IN endpoint of the interface, PIPE(2k+1) the
// k-th bulk OUT one: PIPE00 reads, PIPE01 writes.
std::optional<std::uint8_t> pipeEndpoint(int pipe, std::span<const LibusbEndpoint> endpoints);

// A device I/O control request as a control transfer. IOCTL_VENDOR_IN:
// input = the setup packet (device to host), the data stage wLength bytes
// of which at most the output size reach the caller. IOCTL_VENDOR_OUT:
// input = the setup packet (host to device) then wLength bytes of data.
struct ControlPlan {
  LibusbControlSetup setup;
  bool deviceToHost = false;
  std::span<const std::uint8_t> outData;  // host to device: the data stage
};
// ERROR_SUCCESS, ERROR_INVALID_FUNCTION for other codes, or
// ERROR_INVALID_PARAMETER for an input too short for its packet and data or
// a packet whose direction contradicts the code.
std::uint32_t planControlTransfer(std::uint32_t code, std::span<const std::uint8_t> input,
                                  ControlPlan& plan);

// A LibusbTransferStatus as the request's error number.
std::uint32_t transferStatusError(int status);
// A LibusbError as an error number (ERROR_SUCCESS for success).
std::uint32_t libusbErrorNumber(int error);

}  // namespace brevix::platform::usb
