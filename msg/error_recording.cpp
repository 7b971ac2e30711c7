/*
 * Funnels every way of setting or clearing a thread's last error through recordError, which fills
 * in a default text, resolves the thread, packs the id and reports a failed store to the user.
 */
#include "msg/error_recording.h"

#include "msg/last_errors.h"
#include "msg/message_box.h"
#include "msg/module.h"
#include "msg/string_table.h"
#include "msg/text.h"
#include "platform/thread.h"
#include "platform/ui/prompter.h"

namespace brevix::msg {

std::uint32_t resolveThread(std::uint32_t thread) {
  return thread != 0 ? thread : platform::currentThreadId();
}

std::uint32_t errorIdOf(std::uint16_t moduleCode, std::uint32_t messageId) {
  if (messageId == 0) return 0;
  // Only the low 16 bits of the message id survive: module 0x4D47 with message 0x10005 gives
  // 0x4D470005.
  return (std::uint32_t{moduleCode} << 16) | (messageId & 0xFFFFu);
}

bool recordError(std::uint16_t moduleCode, std::uint32_t messageId, const char* text,
                 std::uint32_t thread) {
  // Declared at function scope because text may point into it until the store below.
  char noError[kMaxFormat + 1];
  if (text == nullptr || text[0] == '\0') {
    loadOwnString(kStrNoError, noError, sizeof noError);
    text = noError;
  }
  if (storeLastError(resolveThread(thread), errorIdOf(moduleCode, messageId), text)) return true;
  showOwnMessage(nullptr, kErrorCaption, ui::MB_OKCANCEL, false, kMsgNotEnoughMemory);
  return false;
}

bool recordFormattedError(const void* source, std::uint32_t messageId, std::uint16_t moduleCode,
                          std::uint32_t thread, va_list arguments) {
  char message[kMaxMessage + 1];
  if (messageId == 0) {
    loadOwnString(kStrNoError, message, sizeof message);
    // Without this the id would still be 0, and errorIdOf would drop the module code as well.
    messageId = kStrNoError;
  } else {
    formatModuleMessage(source, messageId, message, sizeof message, arguments);
  }
  return recordError(moduleCode, messageId, message, thread);
}

bool clearCallingThreadError() { return recordError(kOwnModuleCode, 0, nullptr, 0); }

}  // namespace brevix::msg
