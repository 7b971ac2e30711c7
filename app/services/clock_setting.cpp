// The SPI clock setting: its file, and its load and choice in the main window.
#include "app/services/clock_setting.h"

#include <algorithm>

#include "app/chip/spi_clock.h"
#include "app/services/service_commands.h"
#include "app/window/resource_ids.h"
#include "platform/file_replace.h"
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

bool StoreSpiClock(const std::string& path, std::uint32_t khz) {
  const std::string text = "[" + std::string(kSection) + "]\n" + kClockKey + "=" + std::to_string(khz) + "\n";
  platform::FileReplacement file =
      platform::FileReplacement::begin(path, static_cast<std::int64_t>(text.size()));
  return file.isOpen() && file.write(text.data(), text.size()) && file.commit();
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
  if (!StoreSpiClock(m_workDir + kProgrammerSettingsFileName, khz)) m_host.ShowStatus(kClockNotStored, true, false);
}

}  // namespace brevix::app
