// The process-wide settings of the message boxes, guarded by the library's
// lock: the ICE name of the captions and the fallback owner window.
#pragma once

#include <string>

namespace brevix::msg {

// Keeps the first 80 characters of a present, non-empty name.
void setIceName(const char* name);
// The ICE name for a caption; an empty name becomes string 4 first, and stays.
std::string iceNameForCaption();

void setParentWindow(void* window);
void* parentWindow();

// Back to the start state: empty name, no parent window.
void resetSettings();

}  // namespace brevix::msg
