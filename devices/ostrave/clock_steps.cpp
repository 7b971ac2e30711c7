#include "devices/ostrave/clock_steps.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "devices/ostrave/backend_report.h"

namespace brevix::ostrave {

const ClockStep& ClockSteps::atMost(std::uint32_t khz) const {
  for (const ClockStep& step : steps) {
    if (step.khz <= khz) return step;
  }
  return steps.back();
}

const ClockStep& ClockSteps::of(int divisor) const {
  for (const ClockStep& step : steps) {
    if (step.divisor == divisor) return step;
  }
  return of(defaultDivisor);
}

// "7.5" and "7.50" alike; "7.5MHz", "" or "0x3c" not.
const ClockStep* ClockSteps::named(const char* mhz) const {
  if (mhz == nullptr || *mhz == '\0') return nullptr;
  char* end = nullptr;
  double value = std::strtod(mhz, &end);
  if (*end != '\0' || !std::isfinite(value)) return nullptr;
  if (std::string(mhz).find_first_not_of("0123456789.") != std::string::npos) return nullptr;
  for (const ClockStep& step : steps) {
    if (std::fabs(value * 1000.0 - step.khz) < 1e-6) return &step;
  }
  return nullptr;
}

const ClockStep& ClockSteps::fromEnvironment() const {
  const char* value = std::getenv(variable);
  const ClockStep& fallback = of(defaultDivisor);
  if (value == nullptr || *value == '\0') return fallback;
  if (const ClockStep* step = named(value)) return *step;
  static std::mutex lock;
  static std::string said;
  std::lock_guard guard(lock);
  if (said != std::string(variable) + "=" + value) {
    said = std::string(variable) + "=" + value;
    std::string names;
    for (const ClockStep& step : steps)
      names += (names.empty() ? "" : ", ") + std::string(step.mhzText);
    reportBackend(tag, "%s '%s' is not one of %s (MHz); using %s", variable, value, names.c_str(),
                  fallback.mhzText);
  }
  return fallback;
}

}  // namespace brevix::ostrave
