// The prompter: every question the system asks a person goes through here.
// A GUI host registers its own (real dialogs); tests register the scripted
// one; a process without either gets the console prompter, which writes one
// line "<caption>: <text>" to stderr and answers the first button.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace brevix::ui {

// Message box styles and answers, with the numbers callers expect.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_TYPEMASK = 0xF,
  MB_ICONHAND = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONASTERISK = 0x40,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The answer a box gives when nobody is there to choose: its first button.
int firstButton(unsigned style);
// The answer of a box given up unanswered: the one that goes no further
// (Cancel, else No, else OK).
int givenUpAnswer(unsigned style);

struct MessageBoxRequest {
  void* owner = nullptr;  // platform window handle or null
  std::string text;
  std::string caption;
  unsigned style = MB_OK;
};

// File dialog flags, with the numbers callers expect.
enum : unsigned {
  OFN_OVERWRITEPROMPT = 0x2,  // a save onto an existing file asks first
  OFN_HIDEREADONLY = 0x4,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
};

struct FileDialogRequest {
  void* owner = nullptr;
  bool save = false;
  // Windows-style filter: "Bin files (*.bin)|*.bin|All files (*.*)|*.*||"
  std::string filter;
  std::string defaultExtension;
  std::string initialName;
  std::string initialFolder;  // where the dialog starts; "" for the toolkit's own choice
  std::string title;
  unsigned flags = 0;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual int messageBox(const MessageBoxRequest& request) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> fileDialog(const FileDialogRequest& request) = 0;
  // type: 0 default beep, or a message box icon value (MB_ICONEXCLAMATION...)
  virtual void beep(unsigned type) = 0;
  // Starts playing a .wav file and returns at once; a missing file is silent.
  virtual void playSound(const std::string& path) = 0;
  // Opens a file with the desktop's viewer ("open" verb); false when that failed.
  virtual bool shellOpen(const std::string& path) = 0;
};

// While it lives, the prompts of the calling thread give up once `stop` is
// requested: a box that waits for another thread answers givenUpAnswer
// and a file dialog cancels, whether it is shown yet or not. A thread that
// others wait for at shutdown must not wait for them in a prompt.
class PromptStopScope {
 public:
  explicit PromptStopScope(std::stop_token stop);
  ~PromptStopScope();
  PromptStopScope(const PromptStopScope&) = delete;
  PromptStopScope& operator=(const PromptStopScope&) = delete;

 private:
  std::stop_token previous_;
};
// The calling thread's token; one that never stops outside a scope.
std::stop_token promptStopToken();

// The prompter in force for the whole process: the registered one, else the
// console prompter. Never null.
Prompter& prompter();
// Registers a prompter (not owned); null restores the console prompter.
void setPrompter(Prompter* host);
// The registered prompter, or null while the console prompter is in force.
Prompter* registeredPrompter();

}  // namespace brevix::ui
