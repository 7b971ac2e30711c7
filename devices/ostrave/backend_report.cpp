#include "devices/ostrave/backend_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

thread_local LastError t_findings;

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

void beginOpenFindings() { t_findings = {}; }

void noteOpenFinding(int code, const std::string& text) {
  if (t_findings.code == OSTRAVE_ERROR_NONE) {
    t_findings = {code, text};
  } else if (t_findings.code == OSTRAVE_ERROR_NO_PROGRAMMER) {
    if (code != OSTRAVE_ERROR_NO_PROGRAMMER) {
      t_findings = {code, text};
    } else if (t_findings.text.find(text) == std::string::npos) {
      t_findings.text += "; " + text;
    }
  }
}

void clearOpenFindings() { t_findings = {}; }

LastError openFindings() { return t_findings; }

void FindingReporter::say(int code, const std::string& finding) {
  noteOpenFinding(code, finding);
  if (finding == last_) return;
  last_ = finding;
  reportBackend(tag_, "%s", finding.c_str());
}

}  // namespace brevix::ostrave
