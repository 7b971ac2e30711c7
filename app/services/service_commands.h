// The services of the main window's menus: the notify-sound preference, the
// SPI clock and the language (Set), the product serial number (FirmOp), the user guide
// and the About box (Help). Their files live in the work directory.
#pragma once

#include <string>

#include "app/services/service_host.h"
#include "app/startup/startup_products.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

class ServiceCommands {
 public:
  // `products` gives the product data file the serial number is read from.
  ServiceCommands(ServiceHost& host, ui::WindowModel& model, StartupProducts& products);
  ServiceCommands(const ServiceCommands&) = delete;
  ServiceCommands& operator=(const ServiceCommands&) = delete;

  // The folder of the preference, clock, help and About files, ending in "/".
  void SetWorkDir(const std::string& workDir) { m_workDir = workDir; }

  // Window set-up: the stored notify-sound choice and SPI clock.
  void LoadPreferences();
  void LoadClockSetting();
  // Set -> Notifysound.
  void ToggleNotifySound();
  // Set -> SPI clock: the clock each connection asks of the programmer.
  void OnSpiClock(int id);
  // Window set-up: the language of this run checked in Set -> Language.
  void ShowLanguage();
  // Set -> Language: the choice, stored for the next start.
  void OnLanguage(int id);
  // FirmOp -> Product serial No.
  void ShowSerialNumber();
  // Help -> Notebook.
  void OpenHelp();
  // Help -> About us, and the system menu's About item.
  void ShowAbout();

 private:
  ServiceHost& m_host;
  ui::WindowModel& m_model;
  StartupProducts& m_products;
  std::string m_workDir;
};

}  // namespace brevix::app
