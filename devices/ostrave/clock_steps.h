// The SPI clocks a programmer offers, as a table of steps fastest first,
// and the one its setting (OSTRAVE_CH347_CLOCK, OSTRAVE_FT232H_CLOCK) asks
// for. A programmer's link file holds its table.
#pragma once

#include <cstdint>
#include <span>

namespace brevix::ostrave {

struct ClockStep {
  int divisor;          // what the device is told
  std::uint32_t khz;    // what it then runs at
  const char* mhzText;  // as the setting spells it
};

// How a programmer's steps are named and which one it runs at unless
// told otherwise.
struct ClockSteps {
  const char* tag;       // its lines on stderr
  const char* variable;  // its setting
  std::span<const ClockStep> steps;
  int defaultDivisor;

  // The fastest step at or below `khz`; the slowest when none is.
  const ClockStep& atMost(std::uint32_t khz) const;
  // The step of `divisor`; the default's for one the table lacks.
  const ClockStep& of(int divisor) const;
  // The step a MHz text names ("7.5" and "7.50" alike), or null.
  const ClockStep* named(const char* mhz) const;
  // The setting now; unset or empty: the default. Any other value counts
  // as the default too, said on stderr once for each text.
  const ClockStep& fromEnvironment() const;
};

}  // namespace brevix::ostrave
