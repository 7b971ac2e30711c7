#include "tests/app/chip/chip_test_support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "app/services/prefs.h"
#include "devices/ostrave/ostrave.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::app::testing {
namespace {

constexpr auto kHoldLimit = std::chrono::milliseconds(kWaitMs);

bool TouchesControl(const std::vector<ui::Change>& changes, int id) {
  for (const ui::Change& change : changes) {
    if (change.kind == ui::ChangeKind::Control && change.id == id) return true;
  }
  return false;
}

}  // namespace

// Values stay in 0 to 250, so no byte looks erased. Seed 7 starts 217, 230, 243, then 256 % 251 =
// 5. The i >> 9 term shifts the sequence every 512 bytes, so data written to the wrong block is
// noticed; seeds 1 and 2 differ at every position.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9) + seed * 31) % 251);
  }
  return bytes;
}

Bytes Erased(std::size_t size) { return Bytes(size, 0xFF); }

StatusLog::StatusLog(ui::WindowModel& model) : model_(model) {
  token_ = model_.addObserver([this](const ui::WindowModel& m, const std::vector<ui::Change>& changes) {
    if (!TouchesControl(changes, IDC_STATUS)) return;
    const std::string text = m.text(IDC_STATUS);
    std::lock_guard lock(mutex_);
    // Drops repeats in a row but keeps returns: A, A, B, A is stored as A, B, A.
    if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
  });
}

StatusLog::~StatusLog() { model_.removeObserver(token_); }

std::vector<std::string> StatusLog::Texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

bool StatusLog::Contains(const std::string& text) const {
  // Texts() takes the lock itself and hands back a copy, so it must not be called with mutex_
  // held.
  const std::vector<std::string> texts = Texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TextTrigger::TextTrigger(ui::WindowModel& model, int id, std::string text, std::function<void()> action)
    : model_(model), id_(id), text_(std::move(text)), action_(std::move(action)) {
  token_ = model_.addObserver([this](const ui::WindowModel& m, const std::vector<ui::Change>& changes) {
    if (!TouchesControl(changes, id_) || m.text(id_) != text_) return;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      // Set before the action and under the lock, so a change made by the action cannot fire it
      // again. The action runs unlocked because it may block for long, and Fired() must still
      // answer meanwhile.
      fired_ = true;
    }
    action_();
  });
}

TextTrigger::~TextTrigger() { model_.removeObserver(token_); }

bool TextTrigger::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

namespace {

DeviceCallHold* activeCallHold = nullptr;
XB90T4ProgramFn realProgram = nullptr;
XB90T4ReadFn realRead = nullptr;
XB90T4InitFlashFn realErase = nullptr;

int HeldProgram(int handle, const unsigned char* buffer, int count, unsigned int address, int* written) {
  DeviceCallHold::Gate();
  return realProgram(handle, buffer, count, address, written);
}
int HeldRead(int handle, unsigned char* buffer, int count, unsigned int address, int* read) {
  DeviceCallHold::Gate();
  return realRead(handle, buffer, count, address, read);
}
int HeldErase(int handle) {
  DeviceCallHold::Gate();
  return realErase(handle);
}

}  // namespace

DeviceCallHold::DeviceCallHold(StartupProducts& products) {
  const SymbolLookup real = products.deviceSymbols;
  realProgram = reinterpret_cast<XB90T4ProgramFn>(real("XB90T4Program"));
  realRead = reinterpret_cast<XB90T4ReadFn>(real("XB90T4Read"));
  realErase = reinterpret_cast<XB90T4InitFlashFn>(real("XB90T4InitFlash"));
  products.deviceSymbols = [real](const char* name) -> void* {
    const std::string wanted(name);
    if (wanted == "XB90T4Program") return reinterpret_cast<void*>(&HeldProgram);
    if (wanted == "XB90T4Read") return reinterpret_cast<void*>(&HeldRead);
    if (wanted == "XB90T4InitFlash") return reinterpret_cast<void*>(&HeldErase);
    return real(name);
  };
  activeCallHold = this;
}

DeviceCallHold::~DeviceCallHold() {
  Release();
  activeCallHold = nullptr;
}

void DeviceCallHold::Gate() {
  DeviceCallHold* const hold = activeCallHold;
  if (hold != nullptr && hold->armed_.exchange(false)) hold->hold_.Wait();
}

void WorkerHold::Wait() {
  std::unique_lock lock(mutex_);
  held_ = true;
  changed_.notify_all();
  // released_ is never reset, so a Release() that came first lets this return at once.
  changed_.wait_for(lock, kHoldLimit, [this] { return released_; });
}

bool WorkerHold::WaitHeld() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kHoldLimit, [this] { return held_; });
}

bool WorkerHold::Held() {
  std::lock_guard lock(mutex_);
  return held_;
}

void WorkerHold::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

// Requests after the first match go straight through. A stop wins over a release and answers
// without asking the next prompter; a timeout passes the box on. The lock is dropped before
// forwarding, so the other methods stay callable while that box is open.
int GatedPrompter::messageBox(const ui::MessageBoxRequest& request) {
  {
    std::unique_lock lock(mutex_);
    if (!used_ && request.caption == caption_) {
      used_ = true;
      held_ = true;
      changed_.notify_all();
      const std::stop_token stop = ui::promptStopToken();
      changed_.wait_for(lock, stop, kHoldLimit, [this] { return released_; });
      if (stop.stop_requested()) {
        gaveUp_ = true;
        return ui::givenUpAnswer(request.style);
      }
    }
  }
  return next_.messageBox(request);
}

bool GatedPrompter::WaitHeld() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kHoldLimit, [this] { return held_; });
}

bool GatedPrompter::GaveUp() {
  std::lock_guard lock(mutex_);
  return gaveUp_;
}

void GatedPrompter::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void ChipTest::SetUp() {
  AppTest::SetUp();
  NotifySounds(true);
}

void ChipTest::TearDown() {
  // The window goes first, while what the base fixture set up is still in place.
  window_.reset();
  AppTest::TearDown();
}

// A file that cannot be opened gives an empty result, which then fails the comparison with the
// expected content.
Bytes ChipTest::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ChipTest::NotifySounds(bool on) const {
  WriteFile(kPreferenceFileName, {on ? kNotifySoundOn : kNotifySoundOff});
}

void ChipTest::StartWindow() {
  products_ = LoadDeviceLibrary();
  window_ = std::make_unique<WindowDriver>(products_);
  ASSERT_TRUE(window_->Create());
  ASSERT_TRUE(window_->WaitIdle());
  prompter_.clear();
}

void ChipTest::OpenImage(const std::string& name, const Bytes& bytes) {
  WriteFile(name, bytes);
  ASSERT_EQ(Dialog().OpenImage(Path(name), true), 1);
  prompter_.clear();
}

void ChipTest::Run(int buttonId) {
  window_->Click(buttonId);
  ASSERT_TRUE(window_->WaitIdle());
}

int ChipTest::ProgressPosition() {
  const auto range = Model().range(IDC_PROGRESS);
  // -1 stands for a control without a range, so it cannot be mistaken for 0%.
  return range ? range->position : -1;
}

bool ChipTest::AnyBusyFlag() {
  CProgrammerDlg& d = Dialog();
  return d.m_erasing != 0 || d.m_burning != 0 || d.m_verifying != 0 || d.m_reading != 0 || d.m_blankChecking != 0;
}

std::vector<std::string> ChipTest::Sounds() const {
  std::vector<std::string> sounds;
  for (const auto& prompt : prompter_.prompts()) {
    if (prompt.kind == ui::ScriptedPrompter::Kind::Sound) sounds.push_back(prompt.path);
  }
  return sounds;
}

std::vector<std::string> ChipTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const ui::MessageBoxRequest& box : Boxes()) texts.push_back(box.text);
  return texts;
}

}  // namespace brevix::app::testing
