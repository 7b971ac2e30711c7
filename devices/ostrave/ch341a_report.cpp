#include "devices/ostrave/ch341a_report.h"

#include <cstdarg>
#include <cstdio>

namespace brevix::ostrave {

void reportCh341a(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "libostrave: ch341a: %s\n", text);
}

void FindingReporter::say(const std::string& finding) {
  if (finding == last_) return;
  last_ = finding;
  reportCh341a("%s", finding.c_str());
}

}  // namespace brevix::ostrave
