// The SPI clock setting: its file, and its load and choice in the main window.
#include "app/services/clock_setting.h"

#include <algorithm>

#include "app/chip/spi_clock.h"
#include "app/services/service_commands.h"
#include "app/window/resource_ids.h"
#include "platform/ini.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kSection = "Programmer";
constexpr const char* kClockKey = "SpiClockKHz";

int ClockItem(std::uint32_t khz) {
  const auto at = std::find(kSpiClocksKhz.begin(), kSpiClocksKhz.end(), khz);
  return ID_SPI_CLOCK_FIRST + static_cast<int>(at - kSpiClocksKhz.begin());
}

}  // namespace

// A clock outside the menu (the CH341A's fixed 1.4 MHz) leaves the checks.
void CheckClockItem(ui::WindowModel& model, std::uint32_t khz) {
  if (std::find(kSpiClocksKhz.begin(), kSpiClocksKhz.end(), khz) == kSpiClocksKhz.end()) return;
  ui::BatchUpdate batch(model);
  for (const std::uint32_t each : kSpiClocksKhz) model.checkMenuItem(ClockItem(each), each == khz);
}

std::optional<std::uint32_t> LoadSpiClock(const std::string& path) {
  const std::optional<platform::IniFile> file = platform::IniFile::load(path);
  if (!file) return std::nullopt;
  const std::optional<std::string> value = file->value(kSection, kClockKey);
  if (!value) return std::nullopt;
  for (const std::uint32_t khz : kSpiClocksKhz) {
    if (*value == std::to_string(khz)) return khz;
  }
  return std::nullopt;
}

// The other settings of the file (the window's language) stay as they are.
bool StoreSpiClock(const std::string& path, std::uint32_t khz) {
  return platform::writeProfileString(kSection, kClockKey, std::to_string(khz), path);
}

std::string ProgrammerClockText(const ProgrammerClock& clock) {
  if (!clock.answered) return Tr("no programmer answers");
  const std::string name = clock.name.empty() ? Tr("programmer") : clock.name;
  if (clock.khz == 0) return Format(Tr("%s: no SPI clock to set"), name.c_str());
  if (!clock.settable) return Format(Tr("%s: fixed at %s"), name.c_str(), ClockText(clock.khz).c_str());
  return Format(Tr("%s runs at %s"), name.c_str(), ClockText(clock.khz).c_str());
}

void ShowClockChoices(ui::WindowModel& model, const ProgrammerClock& clock) {
  ui::BatchUpdate batch(model);
  const bool choosable = !clock.answered || clock.settable;
  const ProgrammerClocks* steps = clock.answered ? ClocksOf(clock.backend) : nullptr;
  for (std::size_t i = 0; i < kSpiClocksKhz.size(); ++i) {
    const bool offered =
        steps == nullptr || std::find(steps->khz.begin(), steps->khz.end(), kSpiClocksKhz[i]) != steps->khz.end();
    model.enableMenuItem(ID_SPI_CLOCK_FIRST + static_cast<int>(i), choosable && offered);
  }
  if (clock.answered && clock.settable) CheckClockItem(model, clock.khz);
  model.setMenuItemText(ID_SPI_CLOCK_INFO, ProgrammerClockText(clock));
}

void ServiceCommands::LoadClockSetting() {
  const std::optional<std::uint32_t> khz = LoadSpiClock(m_workDir + kProgrammerSettingsFileName);
  m_host.RequestClock(khz.value_or(0));
  CheckClockItem(m_model, khz.value_or(kDefaultSpiClockKhz));
}

// The next connect asks for the new clock: a command already running
// keeps the clock it started with.
void ServiceCommands::OnSpiClock(int id) {
  const std::size_t index = static_cast<std::size_t>(id - ID_SPI_CLOCK_FIRST);
  if (index >= kSpiClocksKhz.size()) return;
  const std::uint32_t khz = kSpiClocksKhz[index];
  m_host.RequestClock(khz);
  CheckClockItem(m_model, khz);
  if (StoreSpiClock(m_workDir + kProgrammerSettingsFileName, khz)) {
    m_host.ShowStatus(Format(Tr(kClockChosen), ClockText(khz).c_str()), false, false);
  } else {
    m_host.ShowStatus(Tr(kClockNotStored), true, false);
  }
}

}  // namespace brevix::app
