/*
 * Reads texts from the library's version block and derives a number from the product version. A
 * read goes from the module's path to the block's size, loads the block into temporary memory,
 * copies one value out and frees the block. The output is emptied first, so an empty text means
 * that no value was delivered, whatever the result says.
 */
#include "msg/version_texts.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "msg/allocation.h"
#include "msg/error_recording.h"
#include "msg/message_box.h"
#include "msg/module.h"
#include "msg/string_table.h"
#include "msg/text.h"
#include "msg/version_block.h"
#include "platform/ui/prompter.h"

namespace brevix::msg {
namespace {

const char* valueName(VersionValue value) {
  switch (value) {
    case VersionValue::kProductVersion: return "ProductVersion";
    case VersionValue::kCompanyName: return "CompanyName";
    case VersionValue::kProductName: return "ProductName";
    case VersionValue::kTradeMarks: return "LegalTrademarks";
    case VersionValue::kCopyright: return "LegalCopyright";
  }
  return "";
}

// A path longer than 512 characters does not fit the library's path buffer;
// such a library reads as one without version block.
std::string ownPath() {
  std::string path = platform::modulePath(ownModule());
  return path.size() <= kMaxFormat ? path : std::string();
}

// Copies the value found in `block` to `output`; the product version must
// also be non-empty.
void copyValue(const void* block, VersionValue value, char* output) {
  // For the product version this gives \StringFileInfo\040904B0\ProductVersion.
  std::string subBlock = std::string("\\StringFileInfo\\") + kVersionLanguage + "\\" + valueName(value);
  const char* text = nullptr;
  std::uint32_t length = 0;
  if (!platform::queryVersionValue(block, subBlock, &text, &length)) return;
  if (value == VersionValue::kProductVersion && length == 0) return;
  // The output buffer needs room for 513 bytes, terminator included.
  copyCut(output, kMaxFormat + 1, text);
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading hexadecimal digits as a number; too many digits saturate.
std::uint32_t leadingHexNumber(const char* text) {
  std::uint32_t number = 0;
  // Any other character gives -1, the terminator too, so "1, 01, 016" stops at the comma with 1.
  for (int digit; (digit = hexDigitValue(*text)) >= 0; ++text) {
    // Tests before multiplying: 0x0FFFFFFF followed by F still fits, while 0x10000000 followed by
    // any digit saturates.
    if (number > (UINT32_MAX - static_cast<std::uint32_t>(digit)) / 16) return UINT32_MAX;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

}  // namespace

int readVersionText(void* owner, char* output, VersionValue value) {
  if (output != nullptr) output[0] = '\0';
  std::string path = ownPath();
  std::uint32_t size = path.empty() ? 0 : platform::versionInfoSize(path);
  if (size == 0) return 0;
  void* block = allocate(size);
  if (block == nullptr) return showOwnMessage(owner, kErrorCaption, ui::MB_OK, true, kMsgNotEnoughMemory);
  std::memset(block, 0, size);
  if (platform::versionInfo(path, block, size) && output != nullptr) copyValue(block, value, output);
  release(block);
  // Reports whether the thread's error was cleared, not whether the value was found; a missing
  // value still gives 1 with an empty output.
  return clearCallingThreadError() ? 1 : 0;
}

std::uint32_t productVersionNumber(void* owner) {
  char text[kMaxMessage + 1];
  readVersionText(owner, text, VersionValue::kProductVersion);
  // Judged by the text, because the result can also be the answer of the out-of-memory box.
  if (text[0] == '\0') return 0;
  std::uint32_t number = leadingHexNumber(text);
  clearCallingThreadError();
  return number;
}

}  // namespace brevix::msg
