// The notify-sound preference: its file, and the dialog's load and toggle.
#include "app/prefs.h"

#include "app/programmer_dlg.h"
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

void CProgrammerDlg::LoadPreferences() {}

void CProgrammerDlg::ToggleNotifySound() { ShowNotYetAvailable(); }

void CProgrammerDlg::ShowSerialNumber() { ShowNotYetAvailable(); }

void CProgrammerDlg::OpenHelp() { ShowNotYetAvailable(); }

void CProgrammerDlg::ShowAbout() { ShowNotYetAvailable(); }

}  // namespace brevix::app
