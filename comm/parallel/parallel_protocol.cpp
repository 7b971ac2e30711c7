#include "comm/parallel/parallel_protocol.h"

namespace brevix::comm {

namespace {

constexpr std::uint32_t kDeviceTypeUnknown = 0x22;
constexpr std::uint32_t kCustomFunction = 0x800;
constexpr std::uint32_t kFunctionMask = 0x7FF;
constexpr std::uint32_t kMethodBuffered = 0;
constexpr std::uint32_t kAnyAccess = 0;

}  // namespace

std::uint32_t ParallelControlCode(std::uint32_t api, bool ntFamily) {
  if (!ntFamily) return api;
  const std::uint32_t function = kCustomFunction | (api & kFunctionMask);
  return (kDeviceTypeUnknown << 16) | (kAnyAccess << 14) | (function << 2) | kMethodBuffered;
}

ParallelDriverKind DriverKindOfMode(std::string_view mode) {
  if (mode == "ECP") return ParallelDriverKind::ecp;
  if (mode == "ROM") return ParallelDriverKind::rom;
  return ParallelDriverKind::standard;
}

std::string ParallelDriverPath(ParallelDriverKind kind, bool ntFamily) {
  std::string path;
  switch (kind) {
    case ParallelDriverKind::ecp:
      path = "\\\\.\\ECP1284";
      break;
    case ParallelDriverKind::rom:
      path = "\\\\.\\ENUMROM";
      break;
    case ParallelDriverKind::standard:
      path = "\\\\.\\IEEE1284";
      break;
  }
  return path + (ntFamily ? ".SYS" : ".VXD");
}

}  // namespace brevix::comm
