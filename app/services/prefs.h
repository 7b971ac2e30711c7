// The one preference of the program: whether notify sounds are on, kept as
// one byte at offset 0 of the preference file in the work directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/language/translation.h"

namespace brevix::app {

inline constexpr const char* kPreferenceFileName = "zorn2.dll";
// The stored byte that means "on"; any other value, an empty file or a
// missing one means off.
inline constexpr std::uint8_t kNotifySoundOn = 1;
inline constexpr std::uint8_t kNotifySoundOff = 0;
// Status line text when the toggle could not store the new state.
inline constexpr const char* kPreferenceNotStored = N_("Notifysound setting not saved...");

// Opens the file (creating it when missing, keeping its content) and reads
// its first byte: 0 for an empty file, nothing when it cannot be opened.
std::optional<std::uint8_t> ReadPreferenceByte(const std::string& path);

// Writes `value` at offset 0, creating the file when missing and keeping
// the rest of it. `shareAll` lets other opens of the file coexist. False
// when the file could not be opened or written.
bool WritePreferenceByte(const std::string& path, std::uint8_t value, bool shareAll);

}  // namespace brevix::app
