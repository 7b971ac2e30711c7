#include "devices/ostrave/ch341a_report.h"

#include <cstdarg>
#include <cstdio>

namespace brevix::ostrave {

namespace {

void reportLine(const char* tag, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::fprintf(stderr, "libostrave: %s: %s\n", tag, text);
}

}  // namespace

void reportBackend(const char* tag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  reportLine(tag, format, arguments);
  va_end(arguments);
}

void reportCh341a(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  reportLine("ch341a", format, arguments);
  va_end(arguments);
}

void FindingReporter::say(const std::string& finding) {
  if (finding == last_) return;
  last_ = finding;
  reportBackend(tag_, "%s", finding.c_str());
}

}  // namespace brevix::ostrave
