#include "app/chip/transfer_figures.h"

#include <cmath>
#include <cstdio>

namespace brevix::app {

std::string SpeedText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else if (bytesPerSecond >= 1024.0) {
    std::snprintf(text, sizeof text, "%.0f KiB/s", bytesPerSecond / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  }
  return text;
}

std::string DurationText(double seconds) {
  const long long whole = seconds > 0 ? std::llround(seconds) : 0;
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string TimeTakenText(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds >= 59.95) return "took " + DurationText(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "took %.1f s", seconds);
  return text;
}

// The speed only once some of the step is done: before the first block
// there is nothing to tell it from.
std::string TransferTimeText(double commandSeconds, std::uint64_t done, std::uint64_t reference,
                             double stepSeconds, double laterSeconds) {
  std::string text = DurationText(commandSeconds);
  if (reference == 0 || done == 0 || stepSeconds <= 0.0) return text;
  const double speed = static_cast<double>(done) / stepSeconds;
  text += "  " + SpeedText(speed);
  const double stepLeft = done < reference ? static_cast<double>(reference - done) / speed : 0.0;
  const double left = stepLeft + (laterSeconds > 0.0 ? laterSeconds : 0.0);
  if (left > 0.0) text += "  " + DurationText(left) + " left";
  return text;
}

}  // namespace brevix::app
