#include "app/image/file_commands.h"

#include <filesystem>
#include <system_error>

#include "app/image/path_text.h"
#include "app/image/save_messages.h"
#include "app/window/resource_ids.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kWarning = N_("Warning");
constexpr const char* kError = N_("Error");
constexpr const char* kTooLargeToOpen = N_("File is 4GB or larger, can't open！");
constexpr const char* kFileSaved = N_("file saved...");
constexpr const char* kChipDataSaved = N_("chip dates saved");
constexpr const char* kSaveFailedStatus = N_("save failed");
constexpr const char* kFileError = N_("File error！");
// A log that exists but that no program on the desktop opens.
constexpr const char* kNoViewer = N_("no program opens %s！   ");

}  // namespace

FileCommands::FileCommands(ImageFiles& image, ModLog& log, ui::WindowModel& model, FileCommandWindow& window)
    : m_image(image), m_log(log), m_model(model), m_window(window) {}

void FileCommands::OnOpenCommand() {
  if (!ChangesMayBeDropped()) return;
  ui::FileDialogRequest request;
  request.owner = m_model.owner();
  request.save = false;
  request.filter = Tr(kOpenFilter);
  request.defaultExtension = ".bin";
  request.initialFolder = LastFolder();
  request.flags = ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT;
  const std::optional<std::string> path = ui::prompter().fileDialog(request);
  if (!path) return;
  // A command may have begun while the dialog was shown.
  if (!m_model.isEnabled(IDC_OPEN)) {
    m_window.ShowMessage(Tr(kNoOperation), Tr(kWarning), ui::MB_ICONINFORMATION);
    return;
  }
  OpenImage(*path, true);
}

bool FileCommands::ChangesMayBeDropped() {
  if (!m_image.IsOpen() || !m_model.isEnabled(IDC_SAVE)) return true;
  switch (m_window.ShowMessage(Tr(kUnsavedQuestion), Tr(kUnsavedCaption), ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION)) {
    case ui::IDYES:
      SaveImage();
      return !m_model.isEnabled(IDC_SAVE);
    case ui::IDNO: return true;
    default: return false;
  }
}

void FileCommands::OnDropFiles(ui::DropHandle drop) {
  // An operation disables Open; the drop is released either way.
  if (!m_model.isEnabled(IDC_OPEN)) {
    ui::releaseDrop(drop);
    m_window.ShowMessage(Tr(kNoOperation), Tr(kWarning), ui::MB_ICONINFORMATION);
    return;
  }
  const std::string path = ui::dropFileName(drop, 0);
  ui::releaseDrop(drop);
  if (!path.empty() && ChangesMayBeDropped()) OpenImage(path, true);
}

int FileCommands::OpenImage(const std::string& path, bool userRequest) {
  if (userRequest && m_image.IsWorkFile(path)) {
    m_window.ShowMessage(Tr(kSystemFileOnOpen), Tr(kWarning), ui::MB_ICONWARNING);
    return 0;
  }
  const ImageOpenResult result = m_image.Open(path);
  if (result != ImageOpenResult::opened) {
    ReportOpenFailure(result, path);
    return 0;
  }
  if (userRequest) RememberFolderOf(path);
  const std::string pathText = ShortenPathText(path);
  {
    std::lock_guard lock(m_textMutex);
    m_pathText = pathText;
  }
  m_window.DiscardEdit();
  if (m_image.RowCount() > kShownRowLimit) {
    m_window.ShowMessage(Tr("File is too large！"), Tr(kWarning), ui::MB_ICONWARNING);
  }
  m_window.ResetView();
  ShowOpenedImage(m_image.IsChipData());
  m_window.RefreshView();
  return 1;
}

void FileCommands::ReportOpenFailure(ImageOpenResult result, const std::string& path) {
  if (result == ImageOpenResult::tooLarge || result == ImageOpenResult::notRegularFile) {
    const char* text = Tr(result == ImageOpenResult::tooLarge ? kTooLargeToOpen : kNotRegularOpen);
    m_window.ShowStatus(text, true, false);
    m_window.ShowMessage(text, Tr(kWarning), ui::MB_ICONWARNING);
    return;
  }
  if (result == ImageOpenResult::workingCopyFailed) {
    // The old image is gone with its working copy: show that none is open.
    m_window.DiscardEdit();
    m_window.ResetView();
    m_window.DisableCommand(IDC_SAVE);
    m_window.RefreshView();
  }
  if (path == m_image.ChipImagePath()) {
    m_window.ShowStatus(Tr("read failed！"), true, false);
    m_window.ShowMessage(Tr("read failed！"), Tr(kError), ui::MB_ICONERROR);
  } else {
    m_window.ShowStatus(Tr("open failed"), true, false);
    m_window.ShowMessage(Tr("open failed！"), Tr(kError), ui::MB_ICONERROR);
  }
}

void FileCommands::ShowOpenedImage(bool chipData) {
  ui::BatchUpdate batch(m_model);
  m_window.ShowStatus(chipData ? Tr("read success！") : Tr("Open success"), false, false);
  ShowSizeAndSumCode();
  m_model.setText(IDC_FILE_NAME, chipData ? Tr(kChipDataName) : FileNameOf(m_image.SourcePath()));
  m_model.setText(IDC_PATH, chipData ? Tr("chip dates!") : PathText());
  for (int id : {ID_SAVE_AS, ID_FIND_DATA, ID_ADDRESS_LOCATION, ID_EDIT_MODE, ID_LOOK_DATA}) {
    m_window.EnableMenuCommand(id);
  }
  if (m_window.EditModeOn()) m_window.EnableMenuCommand(ID_FILL_FILE);
  // A fresh copy equals its source; chip data has no file yet and can be saved at once.
  if (chipData) {
    m_window.EnableCommand(IDC_SAVE);
  } else {
    m_window.DisableCommand(IDC_SAVE);
  }
}

std::string FileCommands::PathText() const {
  std::lock_guard lock(m_textMutex);
  return m_pathText;
}

std::string FileCommands::SizeTextShown() const {
  std::lock_guard lock(m_textMutex);
  return m_sizeText;
}

std::string FileCommands::LastFolder() const {
  std::lock_guard lock(m_textMutex);
  return m_lastFolder;
}

void FileCommands::RememberFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) return;
  std::lock_guard lock(m_textMutex);
  m_lastFolder = folder;
}

void FileCommands::ShowSizeAndSumCode() {
  const std::string sizeText = SizeText(m_image.WorkingLength());
  {
    std::lock_guard lock(m_textMutex);
    m_sizeText = sizeText;
  }
  ui::BatchUpdate batch(m_model);
  m_model.setText(IDC_FILE_SIZE, sizeText);
  m_model.setText(IDC_SUM_CODE, SumCodeText(m_image.ByteSum()));
}

std::optional<std::string> FileCommands::AskSavePath(const char* filter) {
  ui::FileDialogRequest request;
  request.owner = m_model.owner();
  request.save = true;
  request.filter = Tr(filter);
  request.defaultExtension = "*.bin";
  request.initialFolder = LastFolder();
  request.flags = ui::OFN_OVERWRITEPROMPT;
  std::optional<std::string> path = ui::prompter().fileDialog(request);
  if (path && m_image.IsWorkFile(*path)) {
    m_window.ShowMessage(Tr(kSystemFileOnSave), Tr(kWarning), ui::MB_ICONWARNING);
    return std::nullopt;
  }
  if (path) RememberFolderOf(*path);
  return path;
}

void FileCommands::SaveImageAs() {
  if (!m_image.IsOpen() || m_window.BurnRunning()) return;
  const std::optional<std::string> path = AskSavePath(kSaveAsFilter);
  if (!path) return;
  if (m_image.IsSource(*path)) {
    if (m_image.SourceReplaced()) {
      OverwriteReplacedSource();
    } else {
      SaveImage();
    }
    return;
  }
  const ImageSaveResult result = m_image.CopyWorkingTo(*path);
  if (result != ImageSaveResult::saved) {
    ReportSaveFailure(result);
    return;
  }
  m_window.ShowStatus(Tr(kFileSaved), false, false);
  // Chip data becomes the saved file; an ordinary image stays bound to its source.
  if (m_image.IsChipData()) {
    m_model.setText(IDC_PATH, Tr(kChipDataSaved));
    OpenImage(*path, true);
  }
}

// The user chose to put the working copy in place of the version another
// program left under the source's name: it becomes the image's source.
void FileCommands::OverwriteReplacedSource() {
  const ImageSaveResult result = m_image.OverwriteSource();
  if (result != ImageSaveResult::saved) {
    ReportSaveFailure(result);
    return;
  }
  m_window.DisableCommand(IDC_SAVE);
  m_window.ShowStatus(Tr(kFileSaved), false, false);
  m_window.RefreshView();
}

void FileCommands::SaveImage() {
  if (!m_image.IsOpen()) return;
  const bool chipData = m_image.IsChipData();
  std::optional<std::string> target;
  if (chipData) {
    target = AskSavePath(kSaveChipFilter);
    if (!target) return;
  }
  if (m_window.EditModeOn()) m_window.CommitEdit();
  const SaveOutcome outcome = chipData ? SaveChipData(*target) : SaveChangesToSource();
  if (!outcome.saved) return;
  if (chipData) {
    m_model.setText(IDC_PATH, Tr(kChipDataSaved));
    OpenImage(*target, true);
  }
  m_window.DisableCommand(IDC_SAVE);
  if (outcome.logWritten == false) {
    m_window.ShowStatus(Tr(kLogNotWrittenStatus), true, false);
  } else {
    m_window.ShowStatus(Tr(kFileSaved), false, false);
  }
  NoteLogOutcome(outcome.logWritten);
  m_window.RefreshView();
}

// The chip image is written whole; the log names the new file only once it exists.
FileCommands::SaveOutcome FileCommands::SaveChipData(const std::string& target) {
  const ImageSaveResult result = m_image.CopyWorkingTo(target);
  if (result != ImageSaveResult::saved) {
    ReportSaveFailure(result);
    return {};
  }
  m_log.BeginLogBlock(true, "");
  return {true, m_log.EndLogBlock(true, FileNameOf(target))};
}

// The log block lists exactly the bytes written, also when a write fails
// part-way. Every save that began has its block, also one that found no
// byte to write; only a save refused before it began has none.
FileCommands::SaveOutcome FileCommands::SaveChangesToSource() {
  const std::string name = FileNameOf(m_image.SourcePath());
  const std::time_t started = std::time(nullptr);
  bool blockBegun = false;
  SaveCounts counts;
  const ImageSaveResult result = m_image.SaveToSource(
      [&](std::uint64_t address, std::optional<std::uint8_t> oldValue, std::uint8_t newValue) {
        if (!blockBegun) {
          m_log.BeginLogBlock(false, name, started);
          blockBegun = true;
        }
        m_log.AppendLogEntry(address, oldValue, newValue);
      },
      &counts);
  if (counts.begun && !blockBegun) {
    m_log.BeginLogBlock(false, name, started);
    blockBegun = true;
  }
  SaveOutcome outcome{result == ImageSaveResult::saved, std::nullopt};
  if (blockBegun) outcome.logWritten = m_log.EndLogBlock(false, name);
  if (!outcome.saved) {
    ReportSaveFailure(result, &counts);
    NoteLogOutcome(outcome.logWritten);
    // The bytes that did reach the file are red no longer.
    if (counts.written > 0) m_window.RefreshView();
  }
  return outcome;
}

void FileCommands::ReportSaveFailure(ImageSaveResult result, const SaveCounts* counts) {
  switch (result) {
    case ImageSaveResult::sourceReplaced:
      m_window.ShowStatus(Tr(kSourceChangedStatus), true, true);
      m_window.ShowMessage(Tr(kSourceChangedText), Tr(kWarning), ui::MB_ICONWARNING);
      return;
    case ImageSaveResult::notRegularFile:
      m_window.ShowStatus(Tr(kSaveFailedStatus), true, true);
      m_window.ShowMessage(Tr(kNotRegularSave), Tr(kError), ui::MB_ICONERROR);
      return;
    case ImageSaveResult::writeFailed:
      if (counts != nullptr) {
        m_window.ShowStatus(PartialSaveStatus(counts->written, counts->changed), true, true);
        m_window.ShowMessage(PartialSaveText(counts->written, counts->changed, counts->error), Tr(kError),
                             ui::MB_ICONERROR);
        return;
      }
      break;
    default:
      break;
  }
  m_window.ShowStatus(Tr(kSaveFailedStatus), true, true);
  m_window.ShowMessage(Tr("save failed！"), Tr(kError), ui::MB_ICONERROR);
}

void FileCommands::NoteLogOutcome(std::optional<bool> logWritten) {
  if (!logWritten) return;
  if (*logWritten) {
    m_logFailureShown = false;
    return;
  }
  if (m_logFailureShown) return;
  m_logFailureShown = true;
  m_window.ShowMessage(LogNotWrittenText(m_log.Path(), m_log.LastError()), Tr(kWarning), ui::MB_ICONWARNING);
}

// A missing log is the original's "File error！"; one that is there but
// that no viewer opens says so and where it is, for the user to open it.
void FileCommands::ViewLog() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(m_log.Path(), error)) {
    m_window.ShowMessage(Tr(kFileError), Tr(kWarning), ui::MB_ICONWARNING);
  } else if (!ui::prompter().shellOpen(m_log.Path())) {
    m_window.ShowMessage(Format(Tr(kNoViewer), m_log.Path().c_str()), Tr(kWarning), ui::MB_ICONWARNING);
  }
}

}  // namespace brevix::app
