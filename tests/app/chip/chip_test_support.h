// Set-up shared by the chip command tests: a window over the simulated
// programmer, chip and image files, the status texts the window showed,
// and a prompter that holds a box open until the test lets it go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_model.h"

namespace brevix::app::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t k128K = 131072;
inline constexpr std::uint32_t k2M = 2097152;
inline constexpr std::uint32_t k3M = 3145728;

// What the window says when the library refuses for the chip's protection.
inline constexpr const char* kProtectedStatus = "chip is write-protected，clear it in FirmOp → Chip protection...";
inline constexpr const char* kProtectedBox =
    "the chip is write-protected!    \r\nFirmOp → Chip protection shows what is protected and clears it   ";

// A case of a parameterised test prints as its name, so test names stay
// readable and the same from build to build.
template <typename Case>
  requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// `size` bytes of a pattern that differs between `seed`s and is never all 0xFF.
Bytes Pattern(std::size_t size, std::uint8_t seed = 0);
Bytes Erased(std::size_t size);

// Every text the status line showed, in order, from the moment it is made.
class StatusLog {
 public:
  explicit StatusLog(ui::WindowModel& model);
  ~StatusLog();
  StatusLog(const StatusLog&) = delete;
  StatusLog& operator=(const StatusLog&) = delete;
  std::vector<std::string> Texts() const;
  bool Contains(const std::string& text) const;

 private:
  ui::WindowModel& model_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  ui::WindowModel::ObserverToken token_;
};

// Calls `action`, on the thread that made the change (the worker), the
// first time control `id` shows `text`.
class TextTrigger {
 public:
  TextTrigger(ui::WindowModel& model, int id, std::string text, std::function<void()> action);
  ~TextTrigger();
  TextTrigger(const TextTrigger&) = delete;
  TextTrigger& operator=(const TextTrigger&) = delete;
  bool Fired() const;

 private:
  ui::WindowModel& model_;
  int id_;
  std::string text_;
  std::function<void()> action_;
  mutable std::mutex mutex_;
  bool fired_ = false;
  ui::WindowModel::ObserverToken token_;
};

// Holds the thread that calls Wait() (the worker, from a TextTrigger) until
// Release(), so a test can act while a command is surely running. Waiting in
// a model observer holds up every other thread's changes of the model until
// the release: where the window thread must go on (a real Qt window), hold
// the worker in the device library with a DeviceCallHold instead.
class WorkerHold {
 public:
  void Wait();      // bounded
  bool WaitHeld();  // bounded
  bool Held();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Once armed (from any thread, a TextTrigger's action say), holds the
// worker in its next transfer call of the device library (program, read or
// erase) until Release(): outside every notification of the window model,
// so the window thread keeps changing and drawing the window meanwhile.
// Wraps the symbol lookup of `products` before a window binds it; one at a
// time in a process.
class DeviceCallHold {
 public:
  explicit DeviceCallHold(StartupProducts& products);
  ~DeviceCallHold();
  DeviceCallHold(const DeviceCallHold&) = delete;
  DeviceCallHold& operator=(const DeviceCallHold&) = delete;

  void Arm() { armed_ = true; }
  bool Held() { return hold_.Held(); }
  bool WaitHeld() { return hold_.WaitHeld(); }
  void Release() { hold_.Release(); }
  // Called by the wrapped functions before the real ones.
  static void Gate();

 private:
  WorkerHold hold_;
  std::atomic<bool> armed_{false};
};

// Passes every prompt on, but holds the first message box with `caption`
// until Release(), so a test can act while a command waits for the user.
// Like a real box it gives up when the prompting thread's stop is requested
// (ui::PromptStopScope), answering ui::givenUpAnswer.
class GatedPrompter final : public ui::Prompter {
 public:
  GatedPrompter(ui::Prompter& next, std::string caption) : next_(next), caption_(std::move(caption)) {}
  bool WaitHeld();  // bounded
  void Release();
  // The held box was given up for the prompting thread's stop.
  bool GaveUp();

  int messageBox(const ui::MessageBoxRequest& request) override;
  std::optional<std::string> fileDialog(const ui::FileDialogRequest& request) override {
    return next_.fileDialog(request);
  }
  void beep(unsigned type) override { next_.beep(type); }
  void playSound(const std::string& path) override { next_.playSound(path); }
  bool shellOpen(const std::string& path) override { return next_.shellOpen(path); }

 private:
  ui::Prompter& next_;
  std::string caption_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool used_ = false;
  bool held_ = false;
  bool released_ = false;
  bool gaveUp_ = false;
};

// A started window over the simulated programmer, idle after its first
// detection, with notify sounds on unless a test turns them off first.
class ChipTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteChip(const Bytes& content) const { WriteFile("chip.bin", content); }
  Bytes ReadFile(const std::string& name) const;
  Bytes Chip() const { return ReadFile("chip.bin"); }
  void NotifySounds(bool on) const;

  // Starts the window; the chip, plug and faults must be in place.
  void StartWindow();
  // Writes `bytes` as `name` and opens it as the image.
  void OpenImage(const std::string& name, const Bytes& bytes);
  // Presses a command button and waits until the worker is idle again.
  void Run(int buttonId);

  CProgrammerDlg& Dialog() { return window_->Dialog(); }
  ui::WindowModel& Model() { return window_->Model(); }
  WindowDriver& Window() { return *window_; }
  std::string Status() { return Model().text(IDC_STATUS); }
  bool StatusIsError() { return Dialog().m_statusError != 0; }
  std::string ProgressText() { return Model().text(IDC_PROGRESS); }
  int ProgressPosition();
  bool ProgressShown() { return Model().isVisibleControl(IDC_PROGRESS); }
  bool AnyBusyFlag();
  std::vector<std::string> Sounds() const;
  std::vector<std::string> BoxTexts() const;

  StartupProducts products_;
  std::unique_ptr<WindowDriver> window_;
};

}  // namespace brevix::app::testing
