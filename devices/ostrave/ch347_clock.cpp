#include "devices/ostrave/ch347_clock.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "devices/ostrave/backend_report.h"

namespace brevix::ostrave {

const Ch347Clock& ch347ClockAtMost(std::uint32_t khz) {
  for (const Ch347Clock& clock : kCh347Clocks) {
    if (clock.khz <= khz) return clock;
  }
  return kCh347Clocks[std::size(kCh347Clocks) - 1];
}

const Ch347Clock& ch347ClockOf(int divisor) {
  for (const Ch347Clock& clock : kCh347Clocks) {
    if (clock.divisor == divisor) return clock;
  }
  return ch347ClockOf(kDefaultCh347Divisor);
}

// "7.5" and "7.50" alike; "7.5MHz", "" or "0x3c" not.
const Ch347Clock* ch347ClockNamed(const char* mhz) {
  if (mhz == nullptr || *mhz == '\0') return nullptr;
  char* end = nullptr;
  double value = std::strtod(mhz, &end);
  if (*end != '\0' || !std::isfinite(value)) return nullptr;
  std::string text(mhz);
  if (text.find_first_not_of("0123456789.") != std::string::npos) return nullptr;
  for (const Ch347Clock& clock : kCh347Clocks) {
    if (std::fabs(value * 1000.0 - clock.khz) < 1e-6) return &clock;
  }
  return nullptr;
}

const Ch347Clock& ch347ClockFromEnvironment() {
  const char* value = std::getenv("OSTRAVE_CH347_CLOCK");
  const Ch347Clock& fallback = ch347ClockOf(kDefaultCh347Divisor);
  if (value == nullptr || *value == '\0') return fallback;
  if (const Ch347Clock* named = ch347ClockNamed(value)) return *named;
  static std::mutex lock;
  static std::string said;
  std::lock_guard guard(lock);
  if (said != value) {
    said = value;
    reportBackend("ch347",
                  "OSTRAVE_CH347_CLOCK '%s' is not one of 60, 30, 15, 7.5, 3.75, 1.875 (MHz); "
                  "using 30",
                  value);
  }
  return fallback;
}

}  // namespace brevix::ostrave
