// Class GUIDs of device interfaces, in the registry text form
// {8C77067B-0255-41E9-B5FC-6ED3ED234BB4}.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevix::platform::usb {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  // Accepts the form above with or without the braces, hex digits in any
  // case; nothing for anything else.
  static std::optional<Guid> parse(std::string_view text);
  // With braces, upper-case hex digits.
  std::string format() const;

  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

}  // namespace brevix::platform::usb
