#include "platform/ui/prompter.h"

#include <atomic>

#include "platform/ui/console_prompter.h"

namespace brevix::ui {

namespace {

std::atomic<Prompter*>& host() {
  static std::atomic<Prompter*> registered{nullptr};
  return registered;
}

}  // namespace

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
