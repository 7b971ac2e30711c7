// Shared set-up of the application tests: a private work folder as the
// current directory, private lock files, the scripted prompter, and the
// simulated programmer of libostrave configured through its environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/programmer_dlg.h"
#include "app/startup/startup_products.h"
#include "platform/ui/scripted_prompter.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_settings.h"
#include "tests/support/temp_dir.h"

namespace brevix::app::testing {

inline constexpr std::uint32_t kWaitMs = 20000;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_.file(name); }
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  bool FileExists(const std::string& name) const;

  // The simulated programmer: plugged while the plug file exists; the chip
  // file's length is the chip size. Set these before a window starts.
  void Plug(bool plugged) const;
  void InsertChip(std::uint32_t size) const;
  void SetFaults(const std::string& rules);
  void WriteProductData(const std::string& serial = "QB-0001") const;

  // Start-up products bound to libostrave.so, as start-up makes them.
  StartupProducts LoadDeviceLibrary() const;

  // Message boxes shown so far.
  std::vector<ui::MessageBoxRequest> Boxes() const { return prompter_.boxes(); }
  int Beeps() const;

  ui::ScriptedPrompter prompter_;
  // The simulated programmer's settings, put back after the test.
  test::SimSettings sim_;

 private:
  test::TempDir dir_{"brevix-app"};
  std::optional<test::ScopedEnv> runtimeDir_;
  std::string previousDir_;
  std::unique_ptr<ui::PrompterScope> scope_;
};

// Drives a main window on the test thread, which is its window thread.
class WindowDriver {
 public:
  // Owns a new window over `products`, or drives one made elsewhere.
  explicit WindowDriver(StartupProducts& products)
      : owned_(std::make_unique<CProgrammerDlg>(products)), dialog_(*owned_) {}
  explicit WindowDriver(CProgrammerDlg& dialog) : dialog_(dialog) {}

  bool Create() { return dialog_.Create(); }
  CProgrammerDlg& Dialog() { return dialog_; }
  ui::WindowModel& Model() { return dialog_.Model(); }

  // Handles everything queued for the window (device changes, input).
  void Pump();
  // Waits until the worker has nothing left to do.
  bool WaitIdle();
  // A key as the view delivers it; true when the window swallowed it.
  bool Key(unsigned key, unsigned modifiers = 0);
  void Click(int id);
  void Close();

 private:
  std::unique_ptr<CProgrammerDlg> owned_;
  CProgrammerDlg& dialog_;
};

}  // namespace brevix::app::testing
