// The 8-byte USB setup packet of a control request, little-endian on the
// wire and in the buffers of control requests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brevix::platform::usb {

struct SetupPacket {
  std::uint8_t bmRequestType = 0;
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;

  static constexpr std::size_t kSize = 8;

  // `bytes` must hold at least kSize bytes.
  static SetupPacket decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, kSize> encode() const;
  // Bit 7 of bmRequestType: the data stage goes device to host.
  bool deviceToHost() const { return (bmRequestType & 0x80) != 0; }

  friend bool operator==(const SetupPacket&, const SetupPacket&) = default;
};

}  // namespace brevix::platform::usb
