// What the file commands say when a file misbehaves: an image that is not a
// regular file, a source changed by someone else, a save cut short, a log
// that could not be written. Status texts are short; the boxes say what
// happened to the user's bytes and what to do.
#pragma once

#include <cstdint>
#include <string>

#include "app/language/translation.h"

namespace brevix::app {

// Shown through Tr.
inline constexpr const char* kNotRegularOpen = N_("not a regular file, can't open！");
inline constexpr const char* kNotRegularSave = N_("not a regular file, can't save！");

inline constexpr const char* kSourceChangedStatus = N_("file changed on disk, not saved");
inline constexpr const char* kSourceChangedText =
    N_("The file was replaced or changed by another program after it was opened.\r\n"
       "Nothing was saved, so the two versions are not mixed. Your changes are kept:\r\n"
       "use Save as to write them to a file (onto this name too).   ");

inline constexpr const char* kLogNotWrittenStatus = N_("file saved, log.txt not written");

// "save failed, 12 of 30 changed bytes written"; all three in the window's language.
std::string PartialSaveStatus(std::uint64_t written, std::uint64_t changed);
// The box of a save cut short, with the reason (an errno).
std::string PartialSaveText(std::uint64_t written, std::uint64_t changed, int error);
// The box of a save whose log block could not be written.
std::string LogNotWrittenText(const std::string& logPath, int error);

}  // namespace brevix::app
