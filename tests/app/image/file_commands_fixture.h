// The file commands over real files in a private folder: a window model
// with the controls and menu items they touch, the scripted prompter, and a
// main window that records what it was told.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/image/file_commands.h"
#include "app/window/resource_ids.h"
#include "platform/ui/scripted_prompter.h"
#include "tests/app/image/file_test_support.h"

namespace brevix::app::testing {

// The main window as the file commands see it: the controls and menu items
// they touch, and a hex view that only records what it was asked.
class FakeWindow final : public FileCommandWindow {
 public:
  explicit FakeWindow(ui::WindowModel& model) : model_(model) {}

  void ShowStatus(const std::string& text, bool error, bool) override {
    statuses.push_back(text);
    lastStatusError = error;
  }
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    ui::MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.style = style;
    return ui::prompter().messageBox(request);
  }
  void EnableCommand(int id) override {
    model_.setEnabled(id, true);
    model_.enableMenuItem(id, true);
  }
  void DisableCommand(int id) override {
    model_.setEnabled(id, false);
    model_.enableMenuItem(id, false);
  }
  void EnableMenuCommand(int id) override { model_.enableMenuItem(id, true); }
  bool EditModeOn() const override { return editMode; }
  bool BurnRunning() const override { return burning; }
  // A pending cell edit, written as the hex view writes one.
  void CommitEdit() override {
    if (!pendingEdit) return;
    image->WriteWorking(pendingEdit->first, &pendingEdit->second, 1);
    pendingEdit.reset();
    EnableCommand(IDC_SAVE);
  }
  void DiscardEdit() override {
    pendingEdit.reset();
    ++discards;
  }
  void ResetView() override { ++resets; }
  void RefreshView() override { ++refreshes; }

  ImageFiles* image = nullptr;
  std::vector<std::string> statuses;
  bool lastStatusError = false;
  bool editMode = false;
  bool burning = false;
  std::optional<std::pair<std::uint64_t, std::uint8_t>> pendingEdit;
  int discards = 0;
  int resets = 0;
  int refreshes = 0;

 private:
  ui::WindowModel& model_;
};

inline ui::Control Make(int id, ui::ControlKind kind, bool enabled = true) {
  ui::Control control;
  control.id = id;
  control.kind = kind;
  control.enabled = enabled;
  return control;
}

inline ui::MenuItem Item(int id) {
  ui::MenuItem item;
  item.id = id;
  item.text = std::to_string(id);
  item.grayed = id != IDC_OPEN;
  return item;
}

inline const std::vector<int> kImageMenuItems = {ID_SAVE_AS, ID_FIND_DATA, ID_ADDRESS_LOCATION, ID_EDIT_MODE, ID_LOOK_DATA};

class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int id : {IDC_OPEN, IDC_MODLOG}) model_.addControl(Make(id, ui::ControlKind::Button));
    model_.addControl(Make(IDC_SAVE, ui::ControlKind::Button, false));
    model_.addControl(Make(IDC_PATH, ui::ControlKind::Edit));
    for (int id : {IDC_FILE_NAME, IDC_SUM_CODE, IDC_FILE_SIZE}) model_.addControl(Make(id, ui::ControlKind::StaticText));
    ui::Menu menu;
    ui::MenuItem file;
    file.text = "File";
    for (int id : std::initializer_list<int>{IDC_OPEN, IDC_SAVE, ID_SAVE_AS, ID_EDIT_MODE, ID_ADDRESS_LOCATION, ID_LOOK_DATA, ID_FIND_DATA,
                   ID_FILL_FILE}) {
      file.items.push_back(Item(id));
    }
    menu.popups.push_back(file);
    model_.setMenu(menu);
    image_.SetWorkPaths(folder_.Dir());
    ASSERT_TRUE(log_.SetUp(folder_.Dir()));
    window_.image = &image_;
  }

  std::string File(const std::string& name, const Bytes& bytes) {
    WriteBytes(folder_.Path(name), bytes);
    return folder_.Path(name);
  }
  void OpenThroughDialog(const std::string& path) {
    prompter_.answerFile(path);
    commands_.OnOpenCommand();
  }
  void Poke(std::uint64_t offset, std::uint8_t value) {
    ASSERT_TRUE(image_.WriteWorking(offset, &value, 1));
    window_.EnableCommand(IDC_SAVE);  // as the hex view's refresh does for a red cell
  }
  bool SaveEnabled() const { return model_.isEnabled(IDC_SAVE) && model_.isMenuItemChoosable(IDC_SAVE); }
  std::string LogText() const { return ReadText(folder_.Path("log.txt")); }
  std::size_t LogLines(const std::string& marker) const {
    const std::string text = LogText();
    std::size_t count = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++count;
    return count;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : prompter_.boxes()) texts.push_back(box.text);
    return texts;
  }
  // Makes work file 0 the image, as the chip read does.
  void OpenChipData(const Bytes& chip) {
    File("z_orn0.dll", chip);
    ASSERT_EQ(commands_.OpenImage(image_.ChipImagePath(), false), 1);
  }

  TempFolder folder_;
  ui::ScriptedPrompter prompter_;
  ui::PrompterScope scope_{prompter_};
  ui::WindowModel model_;
  ImageFiles image_;
  ModLog log_;
  FakeWindow window_{model_};
  FileCommands commands_{image_, log_, model_, window_};
};

}  // namespace brevix::app::testing
