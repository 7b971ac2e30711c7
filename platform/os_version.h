// The OS version query: the classic 148-byte version record, filled from
// uname. This system always reports the NT family (platform id 2), whose
// code paths are the ones that exist here.
#pragma once

#include <cstdint>

namespace brevix::platform {

constexpr std::uint32_t kOsVersionInfoSize = 148;
constexpr std::uint32_t kPlatformNt = 2;

struct OsVersionInfo {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OsVersionInfo) == kOsVersionInfoSize);

// Fills `info` when its size field is kOsVersionInfoSize; false otherwise
// (the record is then left alone). Major, minor and build are the first
// three numbers of the kernel release; the text is the kernel's version.
bool queryOsVersion(OsVersionInfo* info);

}  // namespace brevix::platform
