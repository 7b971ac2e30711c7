#include "devices/ostrave/backend_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

// Per thread, as errno is, without thread-local storage: the library may
// be unloaded while threads that called it live on. The threads that asked
// last are kept.
constexpr std::size_t kThreadsKept = 64;

struct Findings {
  std::mutex lock;
  std::vector<std::pair<std::thread::id, LastError>> byThread;
};

Findings& findings() {
  static Findings all;
  return all;
}

// The calling thread's; under the lock.
LastError& mine(Findings& all) {
  std::thread::id me = std::this_thread::get_id();
  for (auto& [thread, found] : all.byThread) {
    if (thread == me) return found;
  }
  if (all.byThread.size() >= kThreadsKept) all.byThread.erase(all.byThread.begin());
  all.byThread.emplace_back(me, LastError{});
  return all.byThread.back().second;
}

}  // namespace

bool diagnosticsAsked() {
  const char* value = std::getenv("OSTRAVE_DEBUG");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void reportBackend(const char* tag, const char* format, ...) {
  if (!diagnosticsAsked()) return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "libostrave: %s: %s\n", tag, text);
}

void beginOpenFindings() { clearOpenFindings(); }

void noteOpenFinding(int code, const std::string& text) {
  Findings& all = findings();
  std::lock_guard guard(all.lock);
  LastError& found = mine(all);
  if (found.code == OSTRAVE_ERROR_NONE) {
    found = {code, text};
  } else if (found.code == OSTRAVE_ERROR_NO_PROGRAMMER) {
    if (code != OSTRAVE_ERROR_NO_PROGRAMMER) {
      found = {code, text};
    } else if (found.text.find(text) == std::string::npos) {
      found.text += "; " + text;
    }
  }
}

void clearOpenFindings() {
  Findings& all = findings();
  std::lock_guard guard(all.lock);
  mine(all) = {};
}

LastError openFindings() {
  Findings& all = findings();
  std::lock_guard guard(all.lock);
  return mine(all);
}

void FindingReporter::say(int code, const std::string& finding) {
  noteOpenFinding(code, finding);
  if (finding == last_) return;
  last_ = finding;
  reportBackend(tag_, "%s", finding.c_str());
}

}  // namespace brevix::ostrave
