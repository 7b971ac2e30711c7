// The library's own version block.
#pragma once

#include <span>

#include "platform/module_resources.h"

namespace brevix::msg {

// The language block the version texts are read from: US English, Unicode.
inline constexpr const char* kVersionLanguage = "040904B0";

std::span<const platform::VersionLanguage> ownVersionBlock();

}  // namespace brevix::msg
