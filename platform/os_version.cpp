/*
 * Fills a version record from uname, building it in a zeroed local that replaces the caller's
 * record in one assignment.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

namespace brevix::platform {

bool queryOsVersion(OsVersionInfo* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != kOsVersionInfoSize) return false;
  OsVersionInfo filled{};
  filled.dwOSVersionInfoSize = kOsVersionInfoSize;
  filled.dwPlatformId = kPlatformNt;
  utsname names{};
  if (uname(&names) == 0) {
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "6.8.0-generic" gives 6, 8 and 0; numbers that cannot be read stay 0.
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    filled.dwMajorVersion = major;
    filled.dwMinorVersion = minor;
    filled.dwBuildNumber = build;
    std::snprintf(filled.szCSDVersion, sizeof filled.szCSDVersion, "%s", names.version);
  }
  *info = filled;
  return true;
}

}  // namespace brevix::platform
