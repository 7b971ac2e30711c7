// The installed program as a user with an English locale meets it: from the
// start through an edit, a save, Auto and a read to the change log, the
// user guide and About, no window, menu or box shows Chinese (but the
// original's own language name in Settings -> Language); each step's
// picture lands in the build's screenshots. The change log keeps the
// original's words: it is a stored format.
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
using app::IDC_MODLOG;
using app::IDC_SAVE;
using app::IDC_SELECTION;
using app::IDC_STATUS;
using app::ID_LANGUAGE_ORIGINAL;

constexpr std::size_t k2M = 2 * 1024 * 1024;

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

TEST(InstalledProgramInEnglish, FromStartToAutoTheLogAndTheGuideNoChineseIsShown) {
  Sandbox box;
  const fs::path work = box.Folder("work");
  ASSERT_EQ(box.RunTool({"qarm_mkud", "QB-E2E-0001", "QARMTam.ud"}, work), 0);
  box.InsertChip(Bytes(k2M, 0xFF));
  const fs::path images = box.Folder("images");
  WriteBytes(images / "firmware.bin", Pattern(k2M));
  // The guides in the work folder, as a user's folder is given them.
  const fs::path guide = "QARM_Brevix Flash Programmer user guide.html";
  fs::copy_file(kPrefix / "share/qarm_brevix" / guide, work / guide);
  const std::string noChinese = "no-chinese " + Id(ID_LANGUAGE_ORIGINAL) + "\n";
  const std::string noViewer = "No program on this desktop opens this file:\\r\\n";
  const std::string openYourself = "\\r\\nOpen it yourself, with a text viewer or a web browser.";

  std::string script =
      "wait-text " + Id(IDC_STATUS) + " Programmer connected, 2 MiB chip found.\n" + noChinese +
      "shot " + Shot("english-1-started.png") + "\n";
  for (int menu = 1; menu <= 6; ++menu) {
    script += "shot-menu " + std::to_string(menu) + " " + Shot("english-menu-" + std::to_string(menu) + ".png") + "\n";
  }
  script +=
      "key Ctrl+O\n"
      "file " + (images / "firmware.bin").string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " File opened.\n"
      "click " + Id(IDC_EDIT_MODE) + "\n"
      "wait-text " + Id(IDC_STATUS) + " Edit mode on: click a byte and type two hex digits.\n"
      "click-cell " + Id(IDC_HEX_GRID) + " 1 1\n"
      "wait-focus " + Id(IDC_CELL_EDITOR) + "\n"
      "type 5\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 53\n"
      "type A\n"
      "wait-cell " + Id(IDC_HEX_GRID) + " 1 1 5A\n"
      "key Return\n"
      "wait-hidden " + Id(IDC_CELL_EDITOR) + "\n"
      "wait-text " + Id(IDC_SELECTION) + " 00000001h: 0Ah\n" + noChinese +
      "shot " + Shot("english-2-edited.png") + "\n"
      "key Ctrl+S\n"
      "wait-text " + Id(IDC_STATUS) + " File saved.\n"
      "wait-disabled " + Id(IDC_SAVE) + "\n"
      "click " + Id(IDC_EDIT_MODE) + "\n"
      "wait-text " + Id(IDC_STATUS) + " View mode on: bytes cannot be changed.\n"
      "key F9\n"
      "wait-text " + Id(IDC_STATUS) + " Auto done: erased, burned and verified.\n" + noChinese +
      "shot " + Shot("english-3-auto-done.png") + "\n"
      "key F7\n"
      "wait-text " + Id(IDC_STATUS) + " Chip read: its data is the open image.\n"
      "wait-text " + Id(IDC_FILE_NAME) + " chip data\n"
      "# A second read would replace the chip data, not saved yet: it asks.\n"
      "key F7\n"
      "shot-box " + Shot("english-4-unsaved-question.png") + "\n" + noChinese +
      "answer Cancel The data has not been saved. Save it now?\n"
      "# No viewer in the sandbox: the box names the file instead.\n"
      "click " + Id(IDC_MODLOG) + "\n"
      "shot-box " + Shot("english-5-log-without-viewer.png") + "\n" + noChinese +
      "answer OK " + noViewer + (work / "log.txt").string() + openYourself + "\n"
      "menu &User guide\n"
      "answer OK " + noViewer + (work / "QARM_Brevix Flash Programmer user guide.html").string() + openYourself + "\n"
      "menu &About\n"
      "wait-visible 1058\n" + noChinese +
      "click 1\n"
      "resize 1600 1000\n" + noChinese +
      "shot " + Shot("english-6-grown.png") + "\n"
      "close\n"
      "answer No The data has not been saved. Save it now?\n";
  const ProgramRun run = box.Run(work, script, {{"LANG", "en_US.UTF-8"}});
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();

  // The log keeps the original's words.
  const std::string log = ReadText(work / "log.txt");
  EXPECT_TRUE(ReadBytes(box.ChipPath()) == ReadBytes(images / "firmware.bin")) << "Auto did not burn the saved image";
  EXPECT_NE(log.find(" firmware.bin 文件修改如下：\r\n        [00000000]: 03 --> 5A\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace brevix::e2e
