// Descriptive texts from the library's own version block.
#pragma once

#include <cstdint>

namespace brevix::msg {

enum class VersionValue { kProductVersion, kCompanyName, kProductName, kTradeMarks, kCopyright };

// Copies the value into `output` (at most 512 characters). 0 with an empty
// output when there is no version block; the answer of the out-of-memory
// box when the block cannot be had; else true, with the calling thread's
// error cleared.
int readVersionText(void* owner, char* output, VersionValue value);

// The leading hexadecimal number of the product version, 0 when there is none.
std::uint32_t productVersionNumber(void* owner);

}  // namespace brevix::msg
