/*
 * Converts between the eight wire bytes of a setup packet and its fields without depending on the
 * host's byte order; encode() undoes decode().
 */
#include "platform/usb/setup_packet.h"

namespace brevix::platform::usb {

namespace {
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The operands widen to int before the shift, so no bits are lost: 0x34 0x12 gives 0x1234.
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
}  // namespace

SetupPacket SetupPacket::decode(std::span<const std::uint8_t> bytes) {
  return SetupPacket{bytes[0], bytes[1], le16(bytes, 2), le16(bytes, 4), le16(bytes, 6)};
}

std::array<std::uint8_t, SetupPacket::kSize> SetupPacket::encode() const {
  return {bmRequestType,
          bRequest,
          static_cast<std::uint8_t>(wValue),
          static_cast<std::uint8_t>(wValue >> 8),
          static_cast<std::uint8_t>(wIndex),
          static_cast<std::uint8_t>(wIndex >> 8),
          static_cast<std::uint8_t>(wLength),
          static_cast<std::uint8_t>(wLength >> 8)};
}

}  // namespace brevix::platform::usb
