// Setting a thread's last error, with the library's out-of-memory report.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace brevix::msg {

inline constexpr std::uint16_t kOwnModuleCode = 0x4D47;

// Thread 0 is the calling thread.
std::uint32_t resolveThread(std::uint32_t thread);

// 0 for message id 0, else the module code in the high and the message id
// in the low 16 bits.
std::uint32_t errorIdOf(std::uint16_t moduleCode, std::uint32_t messageId);

// Stores the error (a missing or empty text becomes string 6). When memory
// runs out it says so in a message box and returns false.
bool recordError(std::uint16_t moduleCode, std::uint32_t messageId, const char* text,
                 std::uint32_t thread);

// Records message `messageId` of `source` formatted with `arguments`;
// message id 0 records string 6 as message 6.
bool recordFormattedError(const void* source, std::uint32_t messageId, std::uint16_t moduleCode,
                          std::uint32_t thread, va_list arguments);

// Leaves the calling thread with error id 0.
bool clearCallingThreadError();

}  // namespace brevix::msg
