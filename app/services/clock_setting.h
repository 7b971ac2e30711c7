// The SPI clock the user picked in Set -> SPI clock, kept in a small
// settings file of the work directory beside the sound setting:
//
//   [Programmer]
//   SpiClockKHz=30000
//
// Only the clocks of kSpiClocksKhz count; anything else counts as no
// choice, so a damaged file costs the choice, never a connection. Without
// a choice the programmer keeps its own clock (OSTRAVE_CH347_CLOCK,
// OSTRAVE_FT232H_CLOCK, else its default), and the menu shows the clock
// each connection reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/language/translation.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

inline constexpr const char* kProgrammerSettingsFileName = "programmer.ini";
// Status line texts: a choice that could not be stored, and one that was.
inline constexpr const char* kClockNotStored = N_("SPI clock setting not saved...");
inline constexpr const char* kClockChosen = N_("SPI clock set to %s, from the next command on...");

// The stored clock in kHz; nothing without a valid one.
std::optional<std::uint32_t> LoadSpiClock(const std::string& path);

// Replaces the file with one that holds `khz`; a failure leaves the old
// file whole. False when it could not be written.
bool StoreSpiClock(const std::string& path, std::uint32_t khz);

// Checks the menu item of `khz` alone; a clock the menu lacks changes nothing.
void CheckClockItem(ui::WindowModel& model, std::uint32_t khz);

// The programmer of the last connection, as far as its clock goes.
struct ProgrammerClock {
  bool answered = false;  // a programmer answered
  bool settable = false;  // it can change its clock (a CH347; a CH341A's is fixed)
  std::uint32_t khz = 0;  // its clock now; 0 when it has none to tell (the simulator)
  std::string name;       // "CH341A"; "" when it did not say
  std::string backend;    // "ch347", "ft232h": whose steps (spi_clock.h) the menu offers
};

// The menu offers what that programmer can do: the clocks of a programmer
// that can set them (its own steps, where its back end has a table), the
// one in use checked; for one that cannot, the
// clocks grey and its own clock shown in the item below them. Without a
// programmer the clocks stay a choice for the next one.
void ShowClockChoices(ui::WindowModel& model, const ProgrammerClock& clock);
// The text of that item.
std::string ProgrammerClockText(const ProgrammerClock& clock);

}  // namespace brevix::app
