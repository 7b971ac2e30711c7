// The SPI clocks a programmer can be asked for, as the window's menu and
// qarm_flash's --clock name them: megahertz, as the CH347 divides its
// 120 MHz base (60, 30, 15, 7.5, 3.75, 1.875).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brevix::app {

inline constexpr std::array<std::uint32_t, 6> kSpiClocksKhz = {60000, 30000, 15000, 7500, 3750, 1875};
// What a CH347 runs at unless told otherwise.
inline constexpr std::uint32_t kDefaultSpiClockKhz = 30000;
// From here on a verify that fails may be the clock's fault: a chip or a
// test clip that cannot keep up reads back wrong bytes.
inline constexpr std::uint32_t kFastClockKhz = 30000;

// "30 MHz", "7.5 MHz", "1.875 MHz"; without the unit "30", "7.5".
std::string ClockText(std::uint32_t khz, bool unit = true);

// "60", "7.5", "1.875" (an optional "MHz" or "mhz" after it): one of the
// clocks above, in kHz; nothing for any other text.
std::optional<std::uint32_t> ParseClockMhz(const std::string& text);

}  // namespace brevix::app
