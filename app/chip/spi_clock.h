// The SPI clocks a programmer can be asked for, as the window's menu and
// qarm_flash's --clock name them: megahertz, a table a programmer whose
// clock can be set (as the device library's tables have them), and every
// one of them together in the menu.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevix::app {

// One programmer's steps, fastest first, and the one it runs at unless
// told otherwise.
struct ProgrammerClocks {
  const char* backend;  // as OSTRAVE_BACKEND and the programmer's info name it
  const char* name;     // as the user knows it
  std::span<const std::uint32_t> khz;
  std::uint32_t defaultKhz;
};

// A CH347 halves 60 MHz; an FTDI MPSSE adapter divides 60 MHz by
// (1 + d) * 2, the round figures of it.
inline constexpr std::uint32_t kCh347ClocksKhz[] = {60000, 30000, 15000, 7500, 3750, 1875};
inline constexpr std::uint32_t kFt232hClocksKhz[] = {30000, 15000, 10000, 7500, 6000, 5000,
                                                     3750,  3000,  2500,  2000, 1500, 1000};
inline constexpr ProgrammerClocks kProgrammerClocks[] = {
    {.backend = "ch347", .name = "CH347", .khz = kCh347ClocksKhz, .defaultKhz = 30000},
    {.backend = "ft232h", .name = "FTDI adapter", .khz = kFt232hClocksKhz, .defaultKhz = 15000},
};
// The steps of that programmer; null for one whose clock cannot be set.
const ProgrammerClocks* ClocksOf(std::string_view backend);

// Every programmer's steps together, fastest first: the menu's items.
inline constexpr std::array<std::uint32_t, 14> kSpiClocksKhz = {
    60000, 30000, 15000, 10000, 7500, 6000, 5000, 3750, 3000, 2500, 2000, 1875, 1500, 1000};
// What a CH347 runs at unless told otherwise.
inline constexpr std::uint32_t kDefaultSpiClockKhz = 30000;
// From here on a verify that fails may be the clock's fault: a chip or a
// test clip that cannot keep up reads back wrong bytes.
inline constexpr std::uint32_t kFastClockKhz = 30000;

// "30 MHz", "7.5 MHz", "1.875 MHz"; without the unit "30", "7.5".
std::string ClockText(std::uint32_t khz, bool unit = true);

// "60", "7.5", "1.875" (an optional "MHz" or "mhz" after it): one of the
// clocks above, in kHz; nothing for any other text. A programmer asked for
// a clock it lacks runs at its fastest below it.
std::optional<std::uint32_t> ParseClockMhz(const std::string& text);

}  // namespace brevix::app
