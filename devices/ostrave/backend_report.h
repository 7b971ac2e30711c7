// The USB back ends' lines on stderr: what went wrong and what to do.
#pragma once

#include <string>

namespace brevix::ostrave {

// One line: "libostrave: <tag>: <printf text>".
void reportBackend(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Says a finding once, until a different one (or none) comes.
class FindingReporter {
 public:
  explicit FindingReporter(const char* tag) : tag_(tag) {}
  void say(const std::string& finding);
  void clear() { last_.clear(); }

 private:
  const char* tag_;
  std::string last_;
};

}  // namespace brevix::ostrave
