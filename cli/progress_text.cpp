/*
 * Words the progress of a chip step: its name, sizes in bytes, and a line with percentage, speed
 * and time left. Nothing is remembered between calls, so ProgressText needs totals since the step
 * began, and its speed is the average so far.
 */
#include "cli/progress_text.h"

#include <cmath>
#include <cstdio>

namespace brevix::cli {

using app::DurationText;
using app::SpeedText;

const char* StepName(app::ChipStep step) {
  switch (step) {
    case app::ChipStep::Erase: return "erase";
    case app::ChipStep::EmptyCheck: return "blank check";
    case app::ChipStep::Read: return "read";
    case app::ChipStep::Burn: return "burn";
    case app::ChipStep::Compare: return "compare";
    case app::ChipStep::Write: return "write";
    case app::ChipStep::Verify: break;
  }
  return "verify";
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * kKiB;
  char text[32];
  // 1572864 gives "1.5 MiB". 2098176 would round to "2.0 MiB", so it falls through to "2049 KiB",
  // and 2097153 to plain bytes.
  if (bytes >= kMiB) {
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    // "2.0 MiB" for a byte more than 2 MiB would hide the difference that counts.
    if (std::string(text).find(".0 ") == std::string::npos) return text;
  }
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// The speed and time left only once some of the step is done: the first
// block alone says little.
std::string ProgressText(app::ChipStep step, std::uint64_t done, std::uint64_t reference, double elapsedSeconds) {
  char head[48];
  // Eleven columns hold "blank check", the longest name, so the percentages line up.
  std::snprintf(head, sizeof head, "%-11s", StepName(step));
  std::string text = head;
  if (reference == 0) return text + " " + DurationText(elapsedSeconds);
  // Rounds down, so 100 appears only once `done` reaches the reference.
  const std::uint64_t percent = done >= reference ? 100 : done * 100 / reference;
  char figure[16];
  std::snprintf(figure, sizeof figure, " %3llu%%", static_cast<unsigned long long>(percent));
  text += figure;
  // Keeps both divisions below from a zero divisor: elapsed time, then speed.
  if (done == 0 || elapsedSeconds <= 0.0) return text;
  const double speed = static_cast<double>(done) / elapsedSeconds;
  text += "  " + SpeedText(speed);
  if (done < reference) {
    text += "  " + DurationText(static_cast<double>(reference - done) / speed) + " left";
  }
  return text;
}

}  // namespace brevix::cli
