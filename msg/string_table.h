// The library's own string table (US English).
#pragma once

#include <cstdint>
#include <span>

#include "platform/module_resources.h"

namespace brevix::msg {

std::span<const platform::StringResource> ownStringTable();

// Ids the library itself uses.
enum OwnString : std::uint32_t {
  kStrErrorCaption = 1,
  kStrPromptCaption = 2,
  kStrWarningCaption = 3,
  kStrUniversalIce = 4,
  kStrSetLastError = 5,
  kStrNoError = 6,
  kStrGetVersion = 10,
  kStrGetCompany = 11,
  kStrGetProduct = 12,
  kStrGetTradeMark = 13,
  kStrGetCopyRight = 14,
  kMsgNotEnoughMemory = 262,
};

}  // namespace brevix::msg
