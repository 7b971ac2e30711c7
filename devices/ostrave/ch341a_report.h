// The ch341a back end's lines on stderr: what went wrong and what to do.
#pragma once

#include <string>

namespace brevix::ostrave {

// One line: "libostrave: ch341a: <printf text>".
void reportCh341a(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says a finding once, until a different one (or none) comes.
class FindingReporter {
 public:
  void say(const std::string& finding);
  void clear() { last_.clear(); }

 private:
  std::string last_;
};

}  // namespace brevix::ostrave
