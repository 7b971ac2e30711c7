// The file commands of the main window: opening an image (by dialog, by
// drop, after a chip read), saving it, saving it under another name, the
// image information shown in the window and the log viewer button.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "app/image/file_buffer.h"
#include "app/language/translation.h"
#include "app/image/modlog.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

// Texts of the commands' prompts, shared with whoever checks them; shown
// through Tr.
inline constexpr const char* kSystemFileOnOpen = N_("system file！    ");
inline constexpr const char* kSystemFileOnSave = N_("system file！   ");
inline constexpr const char* kNoOperation = N_("no operation！   ");
inline constexpr const char* kUnsavedQuestion = N_("当前数据尚未保存，是否保存？");
inline constexpr const char* kUnsavedCaption = N_("提示");
inline constexpr const char* kOpenFilter = N_("*.bin;*.rom files(*.bin;*.rom)|*.bin;*.rom|All files(*.*)|*.*||");
inline constexpr const char* kSaveAsFilter = N_("bin file(*.bin)|*.bin|rom file(*.rom)|*.rom|All files(*.*)|*.*||");
inline constexpr const char* kSaveChipFilter =
    N_("bin files(*.bin)|*.bin|rom files(*.rom)|*.rom|All files(*.*)|*.*||");
inline constexpr const char* kChipDataName = N_("chip dates");
inline constexpr const char* kInitialPathText = N_("Can drag and drop documents ...");

// What the commands need of the main window and its hex view.
class FileCommandWindow {
 public:
  virtual ~FileCommandWindow() = default;
  virtual void ShowStatus(const std::string& text, bool error, bool beep) = 0;
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
  virtual void EnableCommand(int id) = 0;
  virtual void DisableCommand(int id) = 0;
  virtual void EnableMenuCommand(int id) = 0;
  virtual bool EditModeOn() const = 0;
  virtual bool BurnRunning() const = 0;
  // Writes a pending cell edit into the working copy (before a save).
  virtual void CommitEdit() = 0;
  // A new image: hide the cell editor, drop a pending edit, clear the focus.
  virtual void DiscardEdit() = 0;
  // The working length changed: row count and scroll range, top row 0.
  virtual void ResetView() = 0;
  virtual void RefreshView() = 0;
};

class FileCommands {
 public:
  FileCommands(ImageFiles& image, ModLog& log, ui::WindowModel& model, FileCommandWindow& window);

  // Open (Ctrl+O): the file dialog, then OpenImage.
  void OnOpenCommand();
  // Before unsaved work (Save enabled) is thrown away: asks Yes / No /
  // Cancel. True to go on: nothing to lose, saved (Yes and the save
  // worked) or given up (No).
  bool ChangesMayBeDropped();
  // Files dropped on the hex grid; the drop is released here.
  void OnDropFiles(ui::DropHandle drop);
  // 1 when the image is open, 0 otherwise. A user request never opens a
  // work file; the chip read opens work file 0 with userRequest false.
  int OpenImage(const std::string& path, bool userRequest);
  void SaveImage();
  void SaveImageAs();
  // "Modif. log": the log in the desktop's text viewer.
  void ViewLog();
  // The size field and the sum code, after any change of the working copy.
  void ShowSizeAndSumCode();

  // The path box and the size field as last shown.
  std::string PathText() const;
  std::string SizeTextShown() const;
  // Where the next file dialog starts: the folder of the file last opened
  // or saved by the user; "" before the first.
  std::string LastFolder() const;

 private:
  // A save's result, and whether its log block was written (nothing when
  // the save was refused before it began, so it has no block).
  struct SaveOutcome {
    bool saved = false;
    std::optional<bool> logWritten;
  };

  std::optional<std::string> AskSavePath(const char* filter);
  void RememberFolderOf(const std::string& path);
  void ShowOpenedImage(bool chipData);
  void ReportOpenFailure(ImageOpenResult result, const std::string& path);
  void ReportSaveFailure(ImageSaveResult result, const SaveCounts* counts = nullptr);
  void NoteLogOutcome(std::optional<bool> logWritten);
  SaveOutcome SaveChipData(const std::string& target);
  SaveOutcome SaveChangesToSource();
  void OverwriteReplacedSource();

  ImageFiles& m_image;
  ModLog& m_log;
  ui::WindowModel& m_model;
  FileCommandWindow& m_window;
  // A chip read opens its image from the worker thread.
  mutable std::mutex m_textMutex;
  std::string m_pathText = Tr(kInitialPathText);
  std::string m_sizeText = "0";
  std::string m_lastFolder;
  // A log that cannot be written gets one box per run of failing saves;
  // the status line tells it every time.
  bool m_logFailureShown = false;
};

}  // namespace brevix::app
