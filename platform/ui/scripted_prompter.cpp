/*
 * Stands in for the user: messageBox and fileDialog each take the next answer from their own
 * queue, and every call is added to one list in the order it came. Answers must be queued before
 * the prompt they are meant for, because an empty queue gives a default at once and does not wait.
 * One mutex guards all of this, and the readers return copies, which stay valid while another
 * thread prompts.
 */
#include "platform/ui/scripted_prompter.h"

namespace brevix::ui {

void ScriptedPrompter::answerBox(int answer) {
  std::lock_guard lock(mutex_);
  boxAnswers_.push_back(answer);
}

void ScriptedPrompter::answerFile(std::string path) {
  std::lock_guard lock(mutex_);
  fileAnswers_.emplace_back(std::move(path));
}

void ScriptedPrompter::cancelFile() {
  std::lock_guard lock(mutex_);
  // An empty entry is a cancel that takes its turn among the queued paths.
  fileAnswers_.emplace_back(std::nullopt);
}

void ScriptedPrompter::setShellOpenResult(bool ok) {
  std::lock_guard lock(mutex_);
  shellOpenResult_ = ok;
}

std::vector<ScriptedPrompter::Prompt> ScriptedPrompter::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

std::vector<MessageBoxRequest> ScriptedPrompter::boxes() const {
  std::lock_guard lock(mutex_);
  std::vector<MessageBoxRequest> out;
  for (const Prompt& p : prompts_) {
    if (p.kind == Kind::MessageBox) out.push_back(p.box);
  }
  return out;
}

std::optional<ScriptedPrompter::Prompt> ScriptedPrompter::last() const {
  std::lock_guard lock(mutex_);
  if (prompts_.empty()) return std::nullopt;
  return prompts_.back();
}

std::size_t ScriptedPrompter::pendingAnswers() const {
  std::lock_guard lock(mutex_);
  return boxAnswers_.size() + fileAnswers_.size();
}

// The shellOpen result is kept, unlike the queues and the record.
void ScriptedPrompter::clear() {
  std::lock_guard lock(mutex_);
  prompts_.clear();
  boxAnswers_.clear();
  fileAnswers_.clear();
}

int ScriptedPrompter::messageBox(const MessageBoxRequest& request) {
  std::lock_guard lock(mutex_);
  Prompt p;
  p.kind = Kind::MessageBox;
  p.box = request;
  if (boxAnswers_.empty()) {
    p.answer = firstButton(request.style);
  } else {
    p.answer = boxAnswers_.front();
    boxAnswers_.pop_front();
  }
  prompts_.push_back(p);
  return p.answer;
}

std::optional<std::string> ScriptedPrompter::fileDialog(const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  Prompt p;
  p.kind = Kind::FileDialog;
  p.dialog = request;
  // With no answer queued, chosen stays empty, which is the cancel.
  if (!fileAnswers_.empty()) {
    p.chosen = fileAnswers_.front();
    fileAnswers_.pop_front();
  }
  prompts_.push_back(p);
  return p.chosen;
}

void ScriptedPrompter::beep(unsigned type) {
  std::lock_guard lock(mutex_);
  Prompt p;
  p.kind = Kind::Beep;
  p.beepType = type;
  prompts_.push_back(p);
}

void ScriptedPrompter::playSound(const std::string& path) {
  std::lock_guard lock(mutex_);
  Prompt p;
  p.kind = Kind::Sound;
  p.path = path;
  prompts_.push_back(p);
}

bool ScriptedPrompter::shellOpen(const std::string& path) {
  std::lock_guard lock(mutex_);
  Prompt p;
  p.kind = Kind::ShellOpen;
  p.path = path;
  prompts_.push_back(p);
  return shellOpenResult_;
}

// The earlier prompter is read before the new one replaces it. Nested scopes must end in reverse
// order to restore correctly.
PrompterScope::PrompterScope(Prompter& prompter) : previous_(registeredPrompter()) { setPrompter(&prompter); }

PrompterScope::~PrompterScope() { setPrompter(previous_); }

}  // namespace brevix::ui
