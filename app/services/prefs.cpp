// The notify-sound preference: its file, and its load and toggle in the
// main window.
#include "app/services/prefs.h"

#include "app/services/service_commands.h"
#include "app/window/resource_ids.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

platform::File OpenPreferences(const std::string& path, platform::FileShare share) {
  return platform::File::open(path, platform::FileAccess::readWrite, share, platform::FileCreation::openAlways);
}

}  // namespace

std::optional<std::uint8_t> ReadPreferenceByte(const std::string& path) {
  platform::File file = OpenPreferences(path, platform::FileShare::readWrite);
  if (!file.isOpen()) return std::nullopt;
  std::uint8_t value = 0;
  if (file.read(&value, 1) != 1) value = 0;
  return value;
}

bool WritePreferenceByte(const std::string& path, std::uint8_t value, bool shareAll) {
  platform::File file = OpenPreferences(path, shareAll ? platform::FileShare::readWrite : platform::FileShare::none);
  if (!file.isOpen() || file.seek(0) != 0) return false;
  return file.write(&value, 1) == 1 && file.close();
}

// A file that cannot be opened counts as "off": the toggle runs from the
// checked state the menu starts in.
void ServiceCommands::LoadPreferences() {
  const std::optional<std::uint8_t> stored = ReadPreferenceByte(m_workDir + kPreferenceFileName);
  if (stored && *stored == kNotifySoundOn) {
    m_model.checkMenuItem(ID_NOTIFY_SOUND, true);
    return;
  }
  ToggleNotifySound();
}

// A preference that cannot be stored still switches the sounds for this
// run; the status line says it will not survive a restart.
void ServiceCommands::ToggleNotifySound() {
  const std::optional<ui::MenuItem> item = m_model.menuItem(ID_NOTIFY_SOUND);
  if (!item || !item->choosable()) return;
  const bool on = !item->checked;
  const bool stored = WritePreferenceByte(m_workDir + kPreferenceFileName, on ? kNotifySoundOn : kNotifySoundOff,
                                          /*shareAll=*/!on);
  m_host.SetButtonSounds(on);
  m_model.checkMenuItem(ID_NOTIFY_SOUND, on);
  if (!stored) m_host.ShowStatus(Tr(kPreferenceNotStored), true, false);
}

}  // namespace brevix::app
