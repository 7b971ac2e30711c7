#include "app/startup/startup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/startup/product_data.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "tests/app/app_test_support.h"
#include "platform/file.h"
#include "platform/named_mutex.h"
#include "tests/platform/special_files.h"

namespace brevix::app {
namespace {

using testing::AppTest;
using testing::WindowDriver;

struct ExpectedBox {
  const char* text;
  const char* caption;
  unsigned icon;
};

struct StartupCase {
  const char* name;
  // Prepares the folder; may hold mutexes in `held` as another program would.
  std::function<void(AppTest&, std::vector<platform::NamedMutex>& held)> prepare;
  const char* libraryName;
  StartupOutcome outcome;
  std::optional<ExpectedBox> box;
};

constexpr const char* kLibrary = OSTRAVE_LIBRARY_NAME;

class StartupTest : public AppTest, public ::testing::WithParamInterface<StartupCase> {
 public:
  void WriteValid() { WriteProductData(); }
  void WriteRaw(std::vector<std::uint8_t> bytes) { WriteFile(kProductDataFileName, bytes); }
  std::vector<std::uint8_t> ValidBytes() { return BuildProductData(MakeProductDataBody("QB-1")); }
};

void HoldMutex(std::vector<platform::NamedMutex>& held, const char* name) {
  held.push_back(platform::NamedMutex::create(name));
  ASSERT_TRUE(held.back().held());
}

TEST_P(StartupTest, EndsWithItsMessageOrRunsTheWindow) {
  const StartupCase& c = GetParam();
  std::vector<platform::NamedMutex> held;
  c.prepare(*this, held);

  bool windowRan = false;
  StartupOptions options;
  options.deviceLibraryName = c.libraryName;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    windowRan = true;
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    driver.Close();
    EXPECT_TRUE(dialog.Ended());
  };
  CProgrammerApp app(options);
  EXPECT_EQ(app.InitInstance(), c.outcome);
  EXPECT_EQ(windowRan, c.outcome == StartupOutcome::WindowRan);

  const auto boxes = Boxes();
  if (!c.box) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.box->text);
  EXPECT_EQ(boxes[0].caption, c.box->caption);
  EXPECT_EQ(boxes[0].style, ui::MB_OK | c.box->icon);
  EXPECT_EQ(boxes[0].owner, nullptr);
}

const ExpectedBox kSiblingBox{"请关闭QARM_Pellvox Flash编程器！    ", "提示", ui::MB_ICONEXCLAMATION};
const ExpectedBox kRunningBox{"QARM_Tam Flash编程器已经在运行！    ", "提示", ui::MB_ICONEXCLAMATION};
const ExpectedBox kInUseBox{"编程器正被其他程序使用！    ", "提示", ui::MB_ICONEXCLAMATION};
const ExpectedBox kMissingBox{"文件丢失！   ", "错误", ui::MB_ICONSTOP};
const ExpectedBox kCorruptBox{"系统文件损坏！   ", "错误", ui::MB_ICONSTOP};

INSTANTIATE_TEST_SUITE_P(
    FailureTable, StartupTest,
    ::testing::Values(
        StartupCase{"all_present_runs_the_window", [](AppTest& t, auto&) { static_cast<StartupTest&>(t).WriteValid(); },
                    kLibrary, StartupOutcome::WindowRan, std::nullopt},
        StartupCase{"sibling_program_runs",
                    [](AppTest& t, auto& held) {
                      static_cast<StartupTest&>(t).WriteValid();
                      HoldMutex(held, kSiblingMutexName);
                    },
                    kLibrary, StartupOutcome::SiblingRunning, kSiblingBox},
        StartupCase{"sibling_checked_before_own_instance",
                    [](AppTest& t, auto& held) {
                      static_cast<StartupTest&>(t).WriteValid();
                      HoldMutex(held, kOwnMutexName);
                      HoldMutex(held, kSiblingMutexName);
                    },
                    kLibrary, StartupOutcome::SiblingRunning, kSiblingBox},
        StartupCase{"second_instance",
                    [](AppTest& t, auto& held) {
                      static_cast<StartupTest&>(t).WriteValid();
                      HoldMutex(held, kWindowMutexName);
                      HoldMutex(held, kOwnMutexName);
                    },
                    kLibrary, StartupOutcome::AlreadyRunning, kRunningBox},
        // qarm_flash holds only the programmer's lock while it runs.
        StartupCase{"programmer_in_use_by_qarm_flash",
                    [](AppTest& t, auto& held) {
                      static_cast<StartupTest&>(t).WriteValid();
                      HoldMutex(held, kProgrammerLockName);
                    },
                    kLibrary, StartupOutcome::ProgrammerInUse, kInUseBox},
        StartupCase{"no_product_data_file", [](AppTest&, auto&) {}, kLibrary, StartupOutcome::DataFileMissing,
                    kMissingBox},
        StartupCase{"data_file_checked_before_library", [](AppTest&, auto&) {}, "libno_such_device.so",
                    StartupOutcome::DataFileMissing, kMissingBox},
        StartupCase{"checksum_differs",
                    [](AppTest& t, auto&) {
                      auto& s = static_cast<StartupTest&>(t);
                      auto bytes = s.ValidBytes();
                      bytes[5] ^= 0x80;
                      s.WriteRaw(bytes);
                    },
                    kLibrary, StartupOutcome::DataFileCorrupt, kCorruptBox},
        StartupCase{"three_byte_file", [](AppTest& t, auto&) { static_cast<StartupTest&>(t).WriteRaw({1, 2, 3}); },
                    kLibrary, StartupOutcome::DataFileCorrupt, kCorruptBox},
        StartupCase{"empty_file", [](AppTest& t, auto&) { static_cast<StartupTest&>(t).WriteRaw({}); }, kLibrary,
                    StartupOutcome::DataFileCorrupt, kCorruptBox},
        StartupCase{"four_byte_file_with_zero_trailer",
                    [](AppTest& t, auto&) { static_cast<StartupTest&>(t).WriteRaw(BuildProductData({})); }, kLibrary,
                    StartupOutcome::WindowRan, std::nullopt},
        StartupCase{"data_file_at_the_size_limit",
                    [](AppTest& t, auto&) {
                      auto body = MakeProductDataBody("QB-1");
                      body.resize(kProductDataSizeLimit - kProductDataTrailerSize, '\n');
                      static_cast<StartupTest&>(t).WriteRaw(BuildProductData(body));
                    },
                    kLibrary, StartupOutcome::WindowRan, std::nullopt},
        StartupCase{"data_file_a_byte_over_the_limit",
                    [](AppTest& t, auto&) {
                      auto body = MakeProductDataBody("QB-1");
                      body.resize(kProductDataSizeLimit - kProductDataTrailerSize + 1, '\n');
                      static_cast<StartupTest&>(t).WriteRaw(BuildProductData(body));
                    },
                    kLibrary, StartupOutcome::DataFileCorrupt, kCorruptBox},
        StartupCase{"huge_sparse_data_file",
                    [](AppTest& t, auto&) {
                      static_cast<StartupTest&>(t).WriteValid();
                      auto file = platform::File::open(kProductDataFileName, platform::FileAccess::write,
                                                       platform::FileShare::readWrite,
                                                       platform::FileCreation::openExisting);
                      ASSERT_TRUE(file.resize(std::int64_t{64} << 30));
                    },
                    kLibrary, StartupOutcome::DataFileCorrupt, kCorruptBox},
        StartupCase{"device_library_missing", [](AppTest& t, auto&) { static_cast<StartupTest&>(t).WriteValid(); },
                    "libno_such_device.so", StartupOutcome::LibraryMissing, kMissingBox}),
    [](const auto& info) { return std::string(info.param.name); });

class StartupEffects : public AppTest {};

// Something that is no file in the data file's place is refused at once,
// as a corrupt file; nothing waits for a FIFO's writer.
TEST_F(StartupEffects, NoFileInPlaceOfTheDataFileIsCorruptAndNothingWaits) {
  using brevix::testing::Special;
  for (Special kind : {Special::fifo, Special::socket, Special::charDevice, Special::linkToFifo}) {
    SCOPED_TRACE(brevix::testing::SpecialName(kind));
    const std::string path = Path(kProductDataFileName);
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".fifo");
    int socketFd = -1;
    ASSERT_TRUE(brevix::testing::MakeSpecial(kind, path, socketFd));
    prompter_.clear();
    StartupOutcome outcome = StartupOutcome::WindowRan;
    const bool finished = brevix::testing::FinishesWithin(
        std::chrono::seconds(10), [&] { outcome = CProgrammerApp().InitInstance(); },
        [&] { brevix::testing::ReleaseFifo(path); });
    if (socketFd >= 0) ::close(socketFd);
    ASSERT_TRUE(finished) << "start-up blocked";
    EXPECT_EQ(outcome, StartupOutcome::DataFileCorrupt);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kCorruptBox.text);
  }
}

// A window started while a window runs is told that the program runs
// already; one started while qarm_flash holds the programmer, that the
// programmer is in use. Neither takes anything from the one that runs.
TEST_F(StartupEffects, SecondWindowIsToldTheProgramRunsAndLeavesItAlone) {
  WriteProductData();
  std::optional<StartupOutcome> second;
  std::vector<ui::MessageBoxRequest> boxes;
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    second = CProgrammerApp().InitInstance();
    boxes = Boxes();
    EXPECT_EQ(platform::NamedMutex::create(kProgrammerLockName).status(), platform::NamedMutexStatus::alreadyExists);
    EXPECT_EQ(platform::NamedMutex::create(kWindowMutexName).status(), platform::NamedMutexStatus::alreadyExists);
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    driver.Close();
  };
  ASSERT_EQ(CProgrammerApp(options).InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(second, StartupOutcome::AlreadyRunning);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kRunningBox.text);
  // Both are free again once the window has ended.
  EXPECT_TRUE(platform::NamedMutex::create(kProgrammerLockName).held());
  EXPECT_TRUE(platform::NamedMutex::create(kWindowMutexName).held());
}

TEST_F(StartupEffects, StartWhileQarmFlashRunsLeavesItsLockAlone) {
  WriteProductData();
  platform::NamedMutex flash = platform::NamedMutex::create(kProgrammerLockName);
  ASSERT_TRUE(flash.held());
  EXPECT_EQ(CProgrammerApp().InitInstance(), StartupOutcome::ProgrammerInUse);
  EXPECT_TRUE(flash.held());
  EXPECT_EQ(platform::NamedMutex::create(kProgrammerLockName).status(), platform::NamedMutexStatus::alreadyExists);
  // The window's own mutex was let go again: a window can start once qarm_flash is done.
  EXPECT_TRUE(platform::NamedMutex::create(kWindowMutexName).held());
}

TEST_F(StartupEffects, SiblingProbeDoesNotKeepTheSiblingsMutex) {
  WriteProductData();
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    // While this program runs, the sibling can still start.
    EXPECT_TRUE(platform::NamedMutex::create(kSiblingMutexName).held());
    EXPECT_EQ(platform::NamedMutex::create(kOwnMutexName).status(), platform::NamedMutexStatus::alreadyExists);
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    driver.Close();
  };
  CProgrammerApp app(options);
  EXPECT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
}

// A save that died (a crash, a kill) left its hidden temporary in the work
// folder; the next start takes it away, and nothing of another program's,
// nor a temporary that a running program is still writing.
TEST_F(StartupEffects, StartRemovesWhatADeadSaveLeftInTheWorkFolder) {
  WriteProductData();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  char ours[64];
  std::snprintf(ours, sizeof ours, ".QARMTam.ud.%x-5d1c-0.tmp", static_cast<unsigned>(ended));
  char running[64];
  std::snprintf(running, sizeof running, ".z_orn1.dll.%x-5d1c-0.tmp", static_cast<unsigned>(::getpid()));
  for (const char* name : std::initializer_list<const char*>{ours, running, ".QARMTam.ud.tmp", ".log.txt.swp"}) WriteFile(name, {1, 2, 3});
  StartupOptions options;
  options.runWindow = [](CProgrammerDlg& dialog) {
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    driver.Close();
  };
  ASSERT_EQ(CProgrammerApp(options).InitInstance(), StartupOutcome::WindowRan);
  EXPECT_FALSE(FileExists(ours));
  for (const char* name : std::initializer_list<const char*>{running, ".QARMTam.ud.tmp", ".log.txt.swp"}) EXPECT_TRUE(FileExists(name)) << name;
}

// The data file stays open while the window runs and is closed by its
// shutdown; a file that failed the check is closed at once.
bool OpenExclusively(const std::string& path) {
  return platform::File::open(path, platform::FileAccess::read, platform::FileShare::none,
                              platform::FileCreation::openExisting)
      .isOpen();
}

TEST_F(StartupEffects, DataFileIsHeldWhileTheWindowRunsAndReleasedAtShutdown) {
  WriteProductData();
  bool heldWhileRunning = false;
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    heldWhileRunning = !OpenExclusively(Path(kProductDataFileName));
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    driver.Close();
    EXPECT_TRUE(OpenExclusively(Path(kProductDataFileName)));
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_TRUE(heldWhileRunning);
}

TEST_F(StartupEffects, CorruptDataFileIsClosed) {
  WriteFile(kProductDataFileName, {1, 2, 3, 4, 5});
  CProgrammerApp app;
  ASSERT_EQ(app.InitInstance(), StartupOutcome::DataFileCorrupt);
  EXPECT_TRUE(OpenExclusively(Path(kProductDataFileName)));
}

TEST_F(StartupEffects, WindowRunsItsFirstQuietDetectionWithoutUserAction) {
  WriteProductData();
  InsertChip(2 * 1024 * 1024);
  std::string status;
  StartupOptions options;
  options.runWindow = [&](CProgrammerDlg& dialog) {
    WindowDriver driver(dialog);
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.WaitIdle());
    status = driver.Model().text(IDC_STATUS);
    driver.Close();
  };
  CProgrammerApp app(options);
  ASSERT_EQ(app.InitInstance(), StartupOutcome::WindowRan);
  EXPECT_EQ(status, "device connected，find2MBchip");
}

}  // namespace
}  // namespace brevix::app
