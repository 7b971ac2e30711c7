// Message boxes of numbered messages, with the product family's captions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brevix::msg {

// Caption kinds: string ids of the caption formats.
enum CaptionKind : int {
  kErrorCaption = 1,
  kPromptCaption = 2,
  kWarningCaption = 3,
  kPlainCaption = 4,
};

// The caption of `kind` (anything but 2 to 4 is 1) filled with the ICE name.
std::string buildCaption(int kind);

// Loads message `messageId` of `source` (null = this library) and formats it
// with `arguments`; an absent message gives an empty text.
void formatModuleMessage(const void* source, std::uint32_t messageId, char* buffer,
                         std::size_t size, va_list arguments);

// Shows a numbered message, recording it first when asked; an owner that is
// not a window is replaced by the parent window. Message id 0 shows
// string 6 in a plain OK box.
int showMessage(const void* source, void* owner, std::uint16_t moduleCode, std::uint32_t messageId,
                int kind, unsigned style, bool record, va_list arguments);

// showMessage for a message of this library, under its own module code.
int showOwnMessage(void* owner, int kind, unsigned style, bool record, std::uint32_t messageId, ...);

// Shows the thread's last error with the owner as given; 1 and no box when
// its error id is 0.
int showLastError(void* owner, std::uint32_t thread, int kind, unsigned style);

}  // namespace brevix::msg
