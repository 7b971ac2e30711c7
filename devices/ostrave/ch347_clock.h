// The SPI clocks the library offers on a CH347 (60 MHz halved 0 to 5
// times; the device's slower two are left out: no 25-series chip needs
// them), and the one OSTRAVE_CH347_CLOCK asks for.
#pragma once

#include <cstdint>

#include "devices/ostrave/clock_steps.h"

namespace brevix::ostrave {

using Ch347Clock = ClockStep;

inline constexpr Ch347Clock kCh347Clocks[] = {
    {.divisor = 0, .khz = 60'000, .mhzText = "60"},
    {.divisor = 1, .khz = 30'000, .mhzText = "30"},
    {.divisor = 2, .khz = 15'000, .mhzText = "15"},
    {.divisor = 3, .khz = 7'500, .mhzText = "7.5"},
    {.divisor = 4, .khz = 3'750, .mhzText = "3.75"},
    {.divisor = 5, .khz = 1'875, .mhzText = "1.875"},
};
inline constexpr int kDefaultCh347Divisor = 1;  // 30 MHz
inline constexpr ClockSteps kCh347ClockSteps{.tag = "ch347",
                                             .variable = "OSTRAVE_CH347_CLOCK",
                                             .steps = kCh347Clocks,
                                             .defaultDivisor = kDefaultCh347Divisor};

// The fastest clock at or below `khz`; the slowest when none is.
inline const Ch347Clock& ch347ClockAtMost(std::uint32_t khz) {
  return kCh347ClockSteps.atMost(khz);
}
inline const Ch347Clock& ch347ClockOf(int divisor) { return kCh347ClockSteps.of(divisor); }
// The clock a MHz text names, or null.
inline const Ch347Clock* ch347ClockNamed(const char* mhz) { return kCh347ClockSteps.named(mhz); }
// OSTRAVE_CH347_CLOCK now; unset or empty: 30 MHz. Any other value counts
// as 30 MHz too, said on stderr once for each text.
inline const Ch347Clock& ch347ClockFromEnvironment() { return kCh347ClockSteps.fromEnvironment(); }

}  // namespace brevix::ostrave
