// The SPI clock the user picked in Set -> SPI clock, kept in a small
// settings file of the work directory beside the sound setting:
//
//   [Programmer]
//   SpiClockKHz=30000
//
// Only the clocks of kSpiClocksKhz count; anything else counts as no
// choice, so a damaged file costs the choice, never a connection. Without
// a choice the programmer keeps its own clock (OSTRAVE_CH347_CLOCK, else
// 30 MHz), and the menu shows the clock each connection reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/window_model.h"

namespace brevix::app {

inline constexpr const char* kProgrammerSettingsFileName = "programmer.ini";
// Status line text when the choice could not be stored.
inline constexpr const char* kClockNotStored = "SPI clock setting not saved...";

// The stored clock in kHz; nothing without a valid one.
std::optional<std::uint32_t> LoadSpiClock(const std::string& path);

// Replaces the file with one that holds `khz`; a failure leaves the old
// file whole. False when it could not be written.
bool StoreSpiClock(const std::string& path, std::uint32_t khz);

// Checks the menu item of `khz` alone; a clock the menu lacks changes nothing.
void CheckClockItem(ui::WindowModel& model, std::uint32_t khz);

}  // namespace brevix::app
