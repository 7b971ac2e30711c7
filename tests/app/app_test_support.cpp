#include "app_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/startup/product_data.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"

namespace brevix::app::testing {

void AppTest::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  previousDir_ = cwd;
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  // Lock files of the named mutexes stay inside this test's folder.
  const std::string runtime = Path("run");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  runtimeDir_.emplace("XDG_RUNTIME_DIR", runtime);
  sim_.set(test::SimSetting::backend, "sim")
      .set(test::SimSetting::plug, Path("plug"))
      .set(test::SimSetting::chip, Path("chip.bin"));
  Plug(true);
  scope_ = std::make_unique<ui::PrompterScope>(prompter_);
}

// The folder goes with the fixture, once the test has left it.
void AppTest::TearDown() {
  scope_.reset();
  if (!previousDir_.empty()) [[maybe_unused]] int rc = ::chdir(previousDir_.c_str());
}

void AppTest::WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool AppTest::FileExists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

void AppTest::Plug(bool plugged) const {
  if (plugged) {
    WriteFile("plug", {});
  } else {
    std::filesystem::remove(Path("plug"));
  }
}

void AppTest::InsertChip(std::uint32_t size) const {
  std::vector<std::uint8_t> content(size);
  for (std::uint32_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  WriteFile("chip.bin", content);
}

void AppTest::SetFaults(const std::string& rules) { sim_.set(test::SimSetting::faults, rules); }

void AppTest::WriteProductData(const std::string& serial) const {
  WriteFile(kProductDataFileName, BuildProductData(MakeProductDataBody(serial)));
}

StartupProducts AppTest::LoadDeviceLibrary() const {
  StartupProducts products;
  products.deviceLibraryName = OSTRAVE_LIBRARY_NAME;
  products.deviceLibrary = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
  EXPECT_NE(products.deviceLibrary, nullptr) << platform::lastLibraryError();
  const platform::LibraryHandle library = products.deviceLibrary;
  products.deviceSymbols = [library](const char* name) { return platform::findSymbol(library, name); };
  return products;
}

int AppTest::Beeps() const {
  int beeps = 0;
  for (const auto& prompt : prompter_.prompts()) {
    if (prompt.kind == ui::ScriptedPrompter::Kind::Beep) ++beeps;
  }
  return beeps;
}

void WindowDriver::Pump() {
  while (platform::dispatchPending() > 0) {
  }
}

bool WindowDriver::WaitIdle() {
  Pump();
  return dialog_.Worker().WaitIdle(kWaitMs);
}

bool WindowDriver::Key(unsigned key, unsigned modifiers) {
  return platform::sendMessage(dialog_.Handle(), ui::UI_KEY_DOWN, key, static_cast<platform::LPARAM>(modifiers)) !=
         0;
}

void WindowDriver::Click(int id) {
  platform::postMessage(dialog_.Handle(), ui::UI_COMMAND, static_cast<platform::WPARAM>(id),
                        ui::COMMAND_FROM_CONTROL);
  Pump();
}

void WindowDriver::Close() {
  platform::postMessage(dialog_.Handle(), ui::UI_CLOSE, 0, 0);
  Pump();
}

}  // namespace brevix::app::testing
