// A prompter for tests: answers from queues and records every prompt, so a
// test drives the program headless and then checks what it asked.
// Thread-safe: the program may prompt from its worker thread.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/prompter.h"

namespace brevix::ui {

class ScriptedPrompter final : public Prompter {
 public:
  enum class Kind { MessageBox, FileDialog, Beep, Sound, ShellOpen };
  struct Prompt {
    Kind kind = Kind::MessageBox;
    MessageBoxRequest box;      // MessageBox
    FileDialogRequest dialog;   // FileDialog
    unsigned beepType = 0;      // Beep
    std::string path;           // Sound, ShellOpen
    int answer = 0;             // MessageBox: the answer given
    std::optional<std::string> chosen;  // FileDialog: the answer given
  };

  // Queued answers, used in order; with none left a box answers its first
  // button and a file dialog cancels.
  void answerBox(int answer);
  void answerFile(std::string path);
  void cancelFile();
  // What shellOpen returns (true unless told otherwise).
  void setShellOpenResult(bool ok);

  std::vector<Prompt> prompts() const;
  std::vector<MessageBoxRequest> boxes() const;
  std::optional<Prompt> last() const;
  std::size_t pendingAnswers() const;  // answers not yet used
  void clear();                        // forgets prompts and queued answers

  int messageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
  void beep(unsigned type) override;
  void playSound(const std::string& path) override;
  bool shellOpen(const std::string& path) override;

 private:
  mutable std::mutex mutex_;
  std::deque<int> boxAnswers_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::vector<Prompt> prompts_;
  bool shellOpenResult_ = true;
};

// Registers a prompter for the life of the guard, then restores the one before.
class PrompterScope {
 public:
  explicit PrompterScope(Prompter& prompter);
  ~PrompterScope();
  PrompterScope(const PrompterScope&) = delete;
  PrompterScope& operator=(const PrompterScope&) = delete;

 private:
  Prompter* previous_;
};

}  // namespace brevix::ui
