#include "app/chip/spi_clock.h"

#include <cstdio>

namespace brevix::app {

const ProgrammerClocks* ClocksOf(std::string_view backend) {
  for (const ProgrammerClocks& clocks : kProgrammerClocks) {
    if (backend == clocks.backend) return &clocks;
  }
  return nullptr;
}

// Thousandths of a megahertz with the trailing zeros dropped: 1875 kHz is
// "1.875", 7500 kHz "7.5".
std::string ClockText(std::uint32_t khz, bool unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%03u", khz / 1000, khz % 1000);
  std::string figure = text;
  while (figure.back() == '0') figure.pop_back();
  if (figure.back() == '.') figure.pop_back();
  return unit ? figure + " MHz" : figure;
}

std::optional<std::uint32_t> ParseClockMhz(const std::string& text) {
  std::string figure = text;
  for (const char* suffix : {"MHz", "mhz", "MHZ"}) {
    const std::string s = suffix;
    if (figure.size() > s.size() && figure.compare(figure.size() - s.size(), s.size(), s) == 0) {
      figure.resize(figure.size() - s.size());
      while (!figure.empty() && figure.back() == ' ') figure.pop_back();
      break;
    }
  }
  for (const std::uint32_t khz : kSpiClocksKhz) {
    if (figure == ClockText(khz, false)) return khz;
  }
  return std::nullopt;
}

}  // namespace brevix::app
