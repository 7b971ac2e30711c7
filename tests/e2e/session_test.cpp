// The installed program, started like a user starts it and driven through
// its real window: keys, clicks and the file dialog, offscreen, on the
// simulated programmer. What it did is checked on disk afterwards.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/window/resource_ids.h"
#include "session_support.h"

namespace brevix::e2e {
namespace {

using app::IDC_CELL_EDITOR;
using app::IDC_EDIT_MODE;
using app::IDC_FILE_NAME;
using app::IDC_HEX_GRID;
using app::IDC_OPEN;
using app::IDC_SAVE;
using app::IDC_STATUS;

constexpr std::size_t k2M = 2 * 1024 * 1024;
constexpr const char* kFileMissing = "文件丢失！   ";

std::string Id(int id) { return std::to_string(id); }

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

std::string Shot(const std::string& name) {
  fs::create_directories(E2E_SHOTS);
  return (fs::path(E2E_SHOTS) / name).string();
}

class InstalledProgram : public ::testing::Test {
 protected:
  // A folder prepared as the user guide says: the product data file in it.
  fs::path PreparedFolder(const std::string& name) {
    const fs::path folder = box_.Folder(name);
    EXPECT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0001", "QARMTam.ud"}, folder), 0);
    return folder;
  }

  Sandbox box_;
};

TEST_F(InstalledProgram, OpenEditSaveAutoReadAndSaveTheChip) {
  const fs::path work = PreparedFolder("work");
  box_.InsertChip(Bytes(k2M, 0xFF));
  const fs::path images = box_.Folder("images");
  const Bytes original = Pattern(k2M);
  WriteBytes(images / "firmware.bin", original);
  const fs::path chipCopy = images / "chip-copy.bin";

  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device connected，find2MBchip\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"  // the command has ended: the next one is taken
      "key Ctrl+O\n"
      "file " + (images / "firmware.bin").string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " Open success\n"
      "# byte 0 (03) becomes 5A, typed into the cell editor digit by digit\n"
      "click " + Id(IDC_EDIT_MODE) + "\n"
      "wait-text " + Id(IDC_STATUS) + " edit mode selected...\n"
      "click-cell " + Id(IDC_HEX_GRID) + " 1 1\n"
      "wait-focus " + Id(IDC_CELL_EDITOR) + "\n"
      "type 5\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 53\n"
      "type A\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 5A\n"
      "key Return\n"
      "wait-hidden " + Id(IDC_CELL_EDITOR) + "\n"
      "shot " + Shot("main-window-edited.png") + "\n"
      "key Ctrl+S\n"
      "wait-text " + Id(IDC_STATUS) + " file saved...\n"
      "wait-disabled " + Id(IDC_SAVE) + "\n"
      "click " + Id(IDC_EDIT_MODE) + "\n"
      "wait-text " + Id(IDC_STATUS) + " scan mode selected , no editing ...\n"
      "key F9\n"
      "wait-text " + Id(IDC_STATUS) + " auto success...\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "key F7\n"
      "wait-text " + Id(IDC_STATUS) + " read success！\n"
      "wait-text " + Id(IDC_FILE_NAME) + " chip dates\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "key Ctrl+S\n"
      "file " + chipCopy.string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " file saved...\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script);
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();

  Bytes edited = original;
  edited[0] = 0x5A;
  EXPECT_TRUE(ReadBytes(images / "firmware.bin") == edited) << "the save did not write the one edited byte";
  EXPECT_TRUE(ReadBytes(box_.ChipPath()) == edited) << "Auto did not burn the saved image";
  EXPECT_TRUE(ReadBytes(chipCopy) == ReadBytes(box_.ChipPath())) << "the saved chip dates differ from the chip";

  // One block for the edit with exactly its byte, one for the chip image.
  const std::string log = ReadText(work / "log.txt");
  const std::string begin = "\r\n-{39}BEGIN-{39}\r\n    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ";
  const std::string end = "-{40}END-{40}";
  const std::regex expected(begin + "firmware\\.bin 文件修改如下：\r\n        \\[00000000\\]: 03 --> 5A\r\n" + end +
                            begin + "芯片内数据保存如下：\r\n        \\[chip dates\\]save as\\[chip-copy\\.bin\\]\r\n" + end);
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// Started from a desktop menu, the current directory is anywhere: the
// program works in the per-user folder, which it seeds with the installed
// sounds and user guide; without the product data file there it stops with
// its start-up error, and leaves the current directory alone.
TEST_F(InstalledProgram, FromElsewhereSeedsTheUserFolderAndReportsTheMissingDataFile) {
  const fs::path elsewhere = box_.Folder("elsewhere");
  const ProgramRun run = box_.Run(elsewhere, std::string("answer OK ") + kFileMissing + "\n");
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 1) << run.Describe();

  const fs::path user = box_.DataHome() / "qarm_brevix";
  const fs::path data = kPrefix / "share/qarm_brevix";
  for (const char* sound : {"sound/mouthsound.wav", "sound/finishsound.wav", "sound/del.wav"}) {
    EXPECT_TRUE(fs::exists(data / sound)) << sound;
    EXPECT_TRUE(ReadBytes(user / sound) == ReadBytes(data / sound)) << sound;
  }
  EXPECT_TRUE(fs::exists(user / "QARM_Brevix Flash编程器用户手册.html"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// With the product data file put into the per-user folder the program runs
// there: its work files land there, and the user's own sound is kept.
TEST_F(InstalledProgram, FromElsewhereRunsInAPreparedUserFolder) {
  const fs::path user = box_.DataHome() / "qarm_brevix";
  fs::create_directories(user);
  ASSERT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0002", (user / "QARMTam.ud").string()}, box_.Root()), 0);
  const Bytes ownSound = {'R', 'I', 'F', 'F'};
  WriteBytes(user / "sound/del.wav", ownSound);
  box_.InsertChip(Bytes(k2M, 0xFF));
  const fs::path elsewhere = box_.Folder("elsewhere");

  const ProgramRun run = box_.Run(elsewhere, "wait-text " + Id(IDC_STATUS) + " device connected，find2MBchip\nclose\n");
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(fs::exists(user / "log.txt"));
  EXPECT_TRUE(fs::exists(user / "zorn2.dll"));
  EXPECT_TRUE(ReadBytes(user / "sound/del.wav") == ownSound);
  EXPECT_TRUE(fs::exists(user / "sound/mouthsound.wav"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace brevix::e2e
