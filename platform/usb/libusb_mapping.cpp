/*
 * Conversions without I/O that keep nothing between calls. Port numbers become a chain name, the
 * name goes into a device path, and parsing takes both parts back out of that path. A control
 * request passes its checks before the plan is filled, so a refused one leaves the plan untouched.
 * Statuses and errors without a closer match end as ERROR_GEN_FAILURE.
 */
#include "platform/usb/libusb_mapping.h"

#include "platform/usb/codes.h"
#include "platform/usb/setup_packet.h"

namespace brevix::platform::usb {

namespace {
constexpr std::string_view kPathPrefix = "\\\\?\\usb#";
}

std::string portChainName(std::uint8_t bus, std::span<const std::uint8_t> ports) {
  if (ports.empty()) return "usb" + std::to_string(bus);
  std::string chain = std::to_string(bus) + "-";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) chain += '.';
    chain += std::to_string(ports[i]);
  }
  return chain;
}

std::string parentChainName(std::string_view chain) {
  if (chain.starts_with("usb")) return {};
  // Cutting at the last dot drops only the final port: "2-3.1.4" becomes "2-3.1". With no dot
  // left, the parent is the root hub.
  const std::size_t dot = chain.rfind('.');
  if (dot != std::string_view::npos) return std::string(chain.substr(0, dot));
  const std::size_t dash = chain.find('-');
  if (dash == std::string_view::npos) return {};
  return "usb" + std::string(chain.substr(0, dash));
}

std::string usbDevicePath(std::string_view chain, const Guid& interfaceClass) {
  return std::string(kPathPrefix) + std::string(chain) + "#" + interfaceClass.format();
}

std::optional<UsbDevicePath> parseUsbDevicePath(std::string_view devicePath) {
  // The <= turns away a bare prefix too, and keeps the indexes in the loop below within the path.
  if (devicePath.size() <= kPathPrefix.size()) return std::nullopt;
  // The prefix matches in any case, as the rest of a path does.
  for (std::size_t i = 0; i < kPathPrefix.size(); ++i) {
    const char c = devicePath[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kPathPrefix[i]) return std::nullopt;
  }
  devicePath.remove_prefix(kPathPrefix.size());
  const std::size_t hash = devicePath.find('#');
  if (hash == 0 || hash == std::string_view::npos) return std::nullopt;
  const auto guid = Guid::parse(devicePath.substr(hash + 1));
  // A GUID in braces has 38 characters: 32 hex digits, four hyphens and two braces. A longer rest,
  // such as one with a "\PIPE01" suffix, fails here, so the suffix has to be split off first.
  if (!guid || devicePath.substr(hash + 1).size() != 38) return std::nullopt;
  return UsbDevicePath{std::string(devicePath.substr(0, hash)), *guid};
}

std::optional<std::uint8_t> pipeEndpoint(int pipe, std::span<const LibusbEndpoint> endpoints) {
  if (pipe < 0) return std::nullopt;
  const bool wantIn = pipe % 2 == 0;
  int remaining = pipe / 2;
  for (const LibusbEndpoint& endpoint : endpoints) {
    const bool bulk = (endpoint.attributes & 0x03) == 0x02;
    const bool in = (endpoint.address & 0x80) != 0;
    // Only a bulk endpoint of the wanted direction reaches the decrement. Pipe 3 wants OUT with
    // remaining 1: the first bulk OUT endpoint is passed over, the second is returned.
    if (bulk && in == wantIn && remaining-- == 0) return endpoint.address;
  }
  return std::nullopt;
}

std::uint32_t planControlTransfer(std::uint32_t code, std::span<const std::uint8_t> input,
                                  ControlPlan& plan) {
  const bool in = code == IOCTL_VENDOR_IN;
  if (!in && code != IOCTL_VENDOR_OUT) return ERROR_INVALID_FUNCTION;
  if (input.size() < SetupPacket::kSize) return ERROR_INVALID_PARAMETER;
  const SetupPacket packet = SetupPacket::decode(input);
  if (packet.deviceToHost() != in) return ERROR_INVALID_PARAMETER;
  const std::span<const std::uint8_t> data = input.subspan(SetupPacket::kSize);
  if (!in && data.size() < packet.wLength) return ERROR_INVALID_PARAMETER;

  plan.setup = {packet.bmRequestType, packet.bRequest, packet.wValue, packet.wIndex,
                packet.wLength};
  plan.deviceToHost = in;
  // A view into input, not a copy, so input must outlive the plan. Bytes beyond wLength are left
  // out: with wLength 4 and 6 bytes of data, the first 4 are sent.
  plan.outData = in ? std::span<const std::uint8_t>{} : data.first(packet.wLength);
  return ERROR_SUCCESS;
}

std::uint32_t transferStatusError(int status) {
  switch (status) {
    case kTransferCompleted: return ERROR_SUCCESS;
    case kTransferTimedOut: return ERROR_SEM_TIMEOUT;
    case kTransferCancelled: return ERROR_OPERATION_ABORTED;
    case kTransferNoDevice: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;  // stall, overflow, I/O error
  }
}

std::uint32_t libusbErrorNumber(int error) {
  switch (error) {
    case kLibusbSuccess: return ERROR_SUCCESS;
    case kLibusbErrorAccess:
    case kLibusbErrorBusy: return ERROR_ACCESS_DENIED;
    case kLibusbErrorNoDevice:
    case kLibusbErrorNotFound: return ERROR_DEVICE_NOT_CONNECTED;
    case kLibusbErrorInvalidParam: return ERROR_INVALID_PARAMETER;
    case kLibusbErrorNotSupported: return ERROR_INVALID_FUNCTION;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace brevix::platform::usb
