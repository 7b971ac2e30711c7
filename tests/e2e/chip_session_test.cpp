// The installed window program with what came with chips of every size:
// a protected chip met, shown and cleared through FirmOp -> Chip
// protection, and a file given on the command line, opened at start.
#include <gtest/gtest.h>

#include <string>

#include "app/tools/protection_dialog.h"
#include "app/window/resource_ids.h"
#include "session_support.h"

namespace brevix::e2e {
namespace {

using app::IDC_FILE_NAME;
using app::IDC_OPEN;
using app::IDC_PATH;
using app::IDC_STATUS;

constexpr std::size_t k2M = 2 * 1024 * 1024;

std::string Id(int id) { return std::to_string(id); }

std::string Shot(const std::string& name) {
  fs::create_directories(E2E_SHOTS);
  return (fs::path(E2E_SHOTS) / name).string();
}

class InstalledChipSession : public ::testing::Test {
 protected:
  fs::path PreparedFolder(const fs::path& folder) {
    fs::create_directories(folder);
    EXPECT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0003", (folder / "QARMTam.ud").string()}, box_.Root()), 0);
    return folder;
  }

  Sandbox box_;
};

// Erase is refused and says where to go; the dialog shows the registers and
// what they protect, one click clears them, and the erase works.
TEST_F(InstalledChipSession, AProtectedChipIsShownAndClearedInTheWindow) {
  const fs::path work = PreparedFolder(box_.Root() / "work");
  Bytes written(k2M);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 5 + 1);
  box_.InsertChip(written);
  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device connected，find2MBchip\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"  // the command has ended: the next one is taken
      "key F4\n"
      "wait-text " + Id(IDC_STATUS) + " chip is write-protected，clear it in FirmOp → Chip protection...\n"
      "answer OK the chip is write-protected!    \\r\\nFirmOp → Chip protection shows what is protected and clears it   \n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "menu Chip protection\n"
      "wait-text " + Id(app::IDC_PROTECT_RANGE) + " protected: the whole chip (000000h-1FFFFFh)\n"
      "wait-text " + Id(app::IDC_PROTECT_SR1) + " SR1 1CH: SRP=0 TB=0 BP2=1 BP1=1 BP0=1 WEL=0 BUSY=0\n"
      "shot " + Shot("protection-1-dialog.png") + "\n"
      "click " + Id(app::IDC_PROTECT_CLEAR) + "\n"
      "wait-text " + Id(app::IDC_PROTECT_RESULT) + " protection cleared\n"
      "wait-text " + Id(app::IDC_PROTECT_RANGE) + " nothing is protected\n"
      "shot " + Shot("protection-2-cleared.png") + "\n"
      "click 2\n"
      "wait-text " + Id(IDC_STATUS) + " chip protection cleared...\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "key F4\n"
      "wait-text " + Id(IDC_STATUS) + " erase success...\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script, {{"OSTRAVE_SIM_STATUS", "0x1C"}});
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_EQ(ReadBytes(box_.ChipPath()), Bytes(k2M, 0xFF));
}

// "Open with" from a file manager: the file comes relative to the folder
// the program was started in, which is not its work folder.
TEST_F(InstalledChipSession, AFileGivenOnTheCommandLineIsOpenedAtStart) {
  PreparedFolder(box_.DataHome() / "qarm_brevix");
  box_.InsertChip(Bytes(k2M, 0xFF));
  const fs::path elsewhere = box_.Folder("downloads");
  WriteBytes(elsewhere / "bios.bin", Bytes(4096, 0x5A));
  const std::string script = "wait-text " + Id(IDC_FILE_NAME) + " bios.bin\n"
                             "wait-text " + Id(IDC_STATUS) + " Open success\n"
                             "close\n";
  const ProgramRun run = box_.Run(elsewhere, script, {}, {"bios.bin"});
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(fs::exists(box_.DataHome() / "qarm_brevix/z_orn1.dll"));  // it worked in its own folder
}

}  // namespace
}  // namespace brevix::e2e
