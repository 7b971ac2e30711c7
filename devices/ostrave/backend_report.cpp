#include "devices/ostrave/backend_report.h"

#include <cstdarg>
#include <cstdio>

namespace brevix::ostrave {

void reportBackend(const char* tag, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "libostrave: %s: %s\n", tag, text);
}

void FindingReporter::say(const std::string& finding) {
  if (finding == last_) return;
  last_ = finding;
  reportBackend(tag_, "%s", finding.c_str());
}

}  // namespace brevix::ostrave
