#include "platform/ui/prompter.h"

#include <atomic>
#include <utility>

#include "platform/ui/console_prompter.h"

namespace brevix::ui {

namespace {

std::atomic<Prompter*>& host() {
  static std::atomic<Prompter*> registered{nullptr};
  return registered;
}

thread_local std::stop_token threadStop;

}  // namespace

PromptStopScope::PromptStopScope(std::stop_token stop) : previous_(std::exchange(threadStop, std::move(stop))) {}

PromptStopScope::~PromptStopScope() { threadStop = std::move(previous_); }

std::stop_token promptStopToken() { return threadStop; }

int givenUpAnswer(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

int firstButton(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
  }
}

Prompter& prompter() {
  static ConsolePrompter console;
  Prompter* registered = host().load();
  return registered ? *registered : console;
}

void setPrompter(Prompter* prompter) { host().store(prompter); }

Prompter* registeredPrompter() { return host().load(); }

}  // namespace brevix::ui
