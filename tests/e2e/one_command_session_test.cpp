// The installed program used as a new user uses it, on a slow programmer
// (the simulator's fault plan feeds the chip 32 bytes a call): during a
// burn nothing else starts and no other image comes in; unsaved work is
// asked about; closing during the connect phase ends the program at once.
#include <gtest/gtest.h>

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
using app::IDC_STATUS;

constexpr std::size_t k8M = 8 * 1024 * 1024;
constexpr const char* kUnsavedQuestion = "当前数据尚未保存，是否保存？";

std::string Id(int id) { return std::to_string(id); }

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + seed) % 251);
  return bytes;
}

class OneCommandSession : public ::testing::Test {
 protected:
  fs::path PreparedFolder() {
    const fs::path folder = box_.Folder("work");
    EXPECT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0003", "QARMTam.ud"}, folder), 0);
    return folder;
  }

  Sandbox box_;
};

// Ctrl+O, a dropped file, F4 and a held F9 while an 8 MiB burn runs: one
// image ends up on the chip, whole, and nothing runs after the burn.
TEST_F(OneCommandSession, DuringABurnNothingElseStartsAndNoOtherImageComesIn) {
  const fs::path work = PreparedFolder();
  box_.InsertChip(Bytes(k8M, 0xFF));
  const fs::path images = box_.Folder("images");
  const Bytes first = Pattern(k8M, 1);
  WriteBytes(images / "first.bin", first);
  WriteBytes(images / "second.bin", Pattern(k8M, 2));

  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device connected，find8MBchip\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"  // the command has ended: the next one is taken
      "key Ctrl+O\n"
      "file " + (images / "first.bin").string() + "\n"
      "wait-text " + Id(IDC_FILE_NAME) + " first.bin\n"
      "key F6\n"
      "wait-disabled " + Id(IDC_OPEN) + "\n"
      "key Ctrl+O\n"
      "key F4\n"
      "repeat-key F9\n"
      "drop " + Id(IDC_HEX_GRID) + " " + (images / "second.bin").string() + "\n"
      "answer OK no operation！   \n"
      "wait-text " + Id(IDC_STATUS) + " burn success...\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "repeat-key F9\n"
      "repeat-key F4\n"
      "wait-text " + Id(IDC_FILE_NAME) + " first.bin\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script, {{"OSTRAVE_SIM_FAULTS", "program:*=short:32"}});
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(ReadBytes(box_.ChipPath()) == first) << "the chip does not hold the first image, whole";
}

// An edited byte, then the close box: Cancel keeps the window and the edit,
// No lets the program end with the file as it was.
TEST_F(OneCommandSession, ClosingWithAnUnsavedEditAsksFirst) {
  const fs::path work = PreparedFolder();
  box_.InsertChip(Bytes(2 * 1024 * 1024, 0xFF));
  const fs::path image = box_.Folder("images") / "small.bin";
  const Bytes original = Pattern(64, 3);
  WriteBytes(image, original);

  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device connected，find2MBchip\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "key Ctrl+O\n"
      "file " + image.string() + "\n"
      "wait-text " + Id(IDC_FILE_NAME) + " small.bin\n"
      "click " + Id(IDC_EDIT_MODE) + "\n"
      "click-cell " + Id(IDC_HEX_GRID) + " 1 1\n"
      "wait-focus " + Id(IDC_CELL_EDITOR) + "\n"
      "type 7\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 73\n"
      "type 7\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 77\n"
      "close\n"
      "answer Cancel " + std::string(kUnsavedQuestion) + "\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 77\n"
      "close\n"
      "answer No " + std::string(kUnsavedQuestion) + "\n";
  const ProgramRun run = box_.Run(work, script);
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(ReadBytes(image) == original) << "No must leave the file as it was";
}

// F5 without a programmer that answers, then the close box at once: the
// detection's box is given up and the program ends normally.
TEST_F(OneCommandSession, ClosingDuringTheConnectPhaseEndsTheProgram) {
  const fs::path work = PreparedFolder();
  box_.InsertChip(Bytes(2 * 1024 * 1024, 0xFF));
  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device not connected...\n"
      "wait-enabled " + Id(IDC_OPEN) + "\n"
      "key F5\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script, {{"OSTRAVE_SIM_FAULTS", "selftest:*=fail"}});
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
}

}  // namespace
}  // namespace brevix::e2e
