// The hex view over the main window's real controls and the file buffer's
// real files in a private folder, with a window that records what the view
// asked of it. Input arrives as the view's messages would bring it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/window/dialog_template.h"
#include "app/image/file_buffer.h"
#include "app/hexview/hex_file_image.h"
#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/window/resource_ids.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"
#include "tests/support/temp_dir.h"

namespace brevix::app::testing {

struct Status {
  std::string text;
  bool error = false;
  bool beep = false;
};

struct Box {
  std::string text;
  std::string caption;
  unsigned style = 0;
};

class RecordingHost final : public HexViewHost {
 public:
  void ShowStatus(const std::string& text, bool error, bool beep) override { statuses.push_back({text, error, beep}); }
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    boxes.push_back({text, caption, style});
    return 1;
  }
  void EnableCommand(int id) override { enabledCommands.insert(id); }
  void EnableMenuCommand(int id) override { menuEnabled[id] = true; }
  void GrayMenuCommand(int id) override { menuEnabled[id] = false; }
  bool BurnRunning() const override { return burning; }
  bool VerifyRunning() const override { return verifying; }
  void ShowSizeAndSumCode() override { ++sizeShown; }

  std::string LastStatus() const { return statuses.empty() ? "" : statuses.back().text; }

  std::vector<Status> statuses;
  std::vector<Box> boxes;
  std::set<int> enabledCommands;
  std::map<int, bool> menuEnabled;
  bool burning = false;
  bool verifying = false;
  int sizeShown = 0;
};

// The file buffer's image; its writes can be made to fail.
class FailableImage final : public HexImage {
 public:
  explicit FailableImage(ImageFiles& files) : m_inner(files) {}
  bool IsOpen() const override { return m_inner.IsOpen(); }
  std::uint64_t WorkingLength() const override { return m_inner.WorkingLength(); }
  std::uint64_t SourceLength() override { return m_inner.SourceLength(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    reads.push_back({offset, length});
    return m_inner.ReadWorking(offset, buffer, length);
  }
  std::size_t ReadSource(std::uint64_t offset, void* buffer, std::size_t length) override {
    reads.push_back({offset, length});
    return m_inner.ReadSource(offset, buffer, length);
  }
  bool WriteWorking(std::uint64_t offset, const void* data, std::size_t length) override {
    return !failWrites && m_inner.WriteWorking(offset, data, length);
  }

  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  std::vector<Read> reads;
  bool failWrites = false;

 private:
  HexFileImage m_inner;
};

class HexViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.SetWorkPaths(dir_.path() + "/");
    model_.setFont(ui::Font{kDialogFontFace, kDialogFontPoints});
    for (const ui::Control& control : MainWindowControls()) model_.addControl(control);
    model_.setMenu(MainMenu());
    view_.ResetCellMarks();
    view_.SetUpHexGrid();
    view_.SetUpScrollBar();
  }

  void TearDown() override {
    files_.Close();
  }

  std::string Path(const std::string& name) const { return dir_.file(name); }

  // Opens these bytes as the image, as an open from the file buffer does.
  void Open(const std::vector<std::uint8_t>& bytes) {
    const std::string path = Path("image.bin");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    OpenFile(path);
  }

  // An image of `length` bytes, each the low byte of its offset.
  void OpenCounting(std::uint64_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    Open(bytes);
  }

  void OpenFile(const std::string& path) {
    ASSERT_EQ(files_.Open(path), ImageOpenResult::opened);
    view_.DiscardEdit();
    view_.ResetView();
    view_.RefreshView();
  }

  std::vector<std::uint8_t> WorkingBytes() {
    std::vector<std::uint8_t> bytes(files_.WorkingLength());
    files_.ReadWorking(0, bytes.data(), bytes.size());
    return bytes;
  }

  std::uint8_t WorkingByte(std::uint64_t offset) {
    std::uint8_t byte = 0;
    EXPECT_EQ(files_.ReadWorking(offset, &byte, 1), 1u);
    return byte;
  }

  std::string Text(int row, int col) const { return model_.cellText(IDC_HEX_GRID, row, col); }
  ui::Color TextColor(int row, int col) const { return model_.grid(IDC_HEX_GRID)->textColorOf(row, col); }
  ui::Color Background(int row, int col) const { return model_.grid(IDC_HEX_GRID)->backgroundOf(row, col); }
  std::optional<ui::CellPos> Focus() const { return model_.focusCell(IDC_HEX_GRID); }
  ui::Range Bar() const { return *model_.range(IDC_HEX_SCROLL); }
  std::string EditorText() const { return model_.text(IDC_CELL_EDITOR); }
  ui::Selection EditorSelection() const { return model_.selection(IDC_CELL_EDITOR); }
  bool EditorShown() const { return model_.isVisibleControl(IDC_CELL_EDITOR); }

  void Scroll(unsigned code, int position = 0) { view_.OnScroll(IDC_HEX_SCROLL, code, position); }

  // A press and release on a cell, as the grid reports it.
  void Click(int row, int col, int x = 5) {
    model_.setFocusCell(IDC_HEX_GRID, row, col);
    model_.setFocus(IDC_HEX_GRID);
    view_.OnCellClick(row, col, x);
  }

  void EditMode() {
    model_.setChecked(IDC_EDIT_MODE, !model_.isChecked(IDC_EDIT_MODE));
    view_.OnEditModeSwitch(false);
  }

  // A key typed into the editor: it replaces the selection, up to two
  // characters, in capitals; then the change message.
  void Type(char key) {
    std::string text = EditorText();
    const ui::Selection s = EditorSelection();
    const auto start = static_cast<std::size_t>(std::min(s.start, s.end));
    const auto end = static_cast<std::size_t>(std::max(s.start, s.end));
    text.replace(start, end - start, 1, static_cast<char>(std::toupper(static_cast<unsigned char>(key))));
    if (text.size() > 2) return;  // the editor's limit refuses the key
    const ui::Selection caret{static_cast<int>(start) + 1, static_cast<int>(start) + 1};
    model_.userEdit(IDC_CELL_EDITOR, text, caret);
    view_.OnEditorChange(caret);
  }

  void ClearEditor() {
    model_.userEdit(IDC_CELL_EDITOR, "", ui::Selection{0, 0});
    view_.OnEditorChange(ui::Selection{0, 0});
  }

  test::TempDir dir_{"brevix-hex"};
  ImageFiles files_;
  FailableImage image_{files_};
  RecordingHost host_;
  ui::WindowModel model_;
  std::atomic<bool> editMode_{false};
  CHexView view_{model_, image_, host_, editMode_};
};

inline std::vector<std::uint8_t> Filled(std::size_t length, std::uint8_t value) {
  return std::vector<std::uint8_t>(length, value);
}

}  // namespace brevix::app::testing
