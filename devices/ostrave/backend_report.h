// What the library tells of its back ends. Lines on stderr only when
// OSTRAVE_DEBUG asks for them (the programs word every failure themselves,
// from the reasons the library gives); and, for XB90T4GetOpenError, why
// the calling thread's last Enum or Open found no usable programmer.
#pragma once

#include <string>

#include "devices/ostrave/backend.h"

namespace brevix::ostrave {

// OSTRAVE_DEBUG set to anything but "" or "0".
bool diagnosticsAsked();

// When asked: one line "libostrave: <tag>: <printf text>".
void reportBackend(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The finding of the calling thread's Enum or Open in progress. A plain
// "none attached" (OSTRAVE_ERROR_NO_PROGRAMMER) joins an earlier one of its
// kind (auto asks each kind) and gives way to a more telling one (no
// permission, in use, the wrong mode), which stays.
void beginOpenFindings();
void noteOpenFinding(int code, const std::string& text);
// A programmer was found after all.
void clearOpenFindings();
LastError openFindings();

// Notes each finding, and when asked says it once until a different one
// (or none) comes.
class FindingReporter {
 public:
  explicit FindingReporter(const char* tag) : tag_(tag) {}
  void say(int code, const std::string& finding);
  void clear() { last_.clear(); }

 private:
  const char* tag_;
  std::string last_;
};

}  // namespace brevix::ostrave
