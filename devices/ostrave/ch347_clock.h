// The SPI clocks the library offers on a CH347 (60 MHz halved 0 to 5
// times; the device's slower two are left out: no 25-series chip needs
// them), and the one OSTRAVE_CH347_CLOCK asks for.
#pragma once

#include <cstdint>

namespace brevix::ostrave {

struct Ch347Clock {
  int divisor;
  std::uint32_t khz;
  const char* mhzText;  // as OSTRAVE_CH347_CLOCK spells it
};

inline constexpr Ch347Clock kCh347Clocks[] = {
    {.divisor = 0, .khz = 60'000, .mhzText = "60"},
    {.divisor = 1, .khz = 30'000, .mhzText = "30"},
    {.divisor = 2, .khz = 15'000, .mhzText = "15"},
    {.divisor = 3, .khz = 7'500, .mhzText = "7.5"},
    {.divisor = 4, .khz = 3'750, .mhzText = "3.75"},
    {.divisor = 5, .khz = 1'875, .mhzText = "1.875"},
};
inline constexpr int kDefaultCh347Divisor = 1;  // 30 MHz

// The fastest clock at or below `khz`; the slowest when none is.
const Ch347Clock& ch347ClockAtMost(std::uint32_t khz);
const Ch347Clock& ch347ClockOf(int divisor);
// The clock a MHz text names, or null.
const Ch347Clock* ch347ClockNamed(const char* mhz);
// OSTRAVE_CH347_CLOCK now; unset or empty: 30 MHz. Any other value counts
// as 30 MHz too, said on stderr once for each text.
const Ch347Clock& ch347ClockFromEnvironment();

}  // namespace brevix::ostrave
