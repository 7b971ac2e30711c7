/*
 * Turns numbered messages and stored errors into message boxes. A message is loaded and formatted
 * into a fixed buffer, its caption is built from a format string and the ICE name, the error is
 * recorded if wanted, and the prompter's answer is returned. The settings come back as copies, so
 * the code here holds no lock while a box is open.
 */
#include "msg/message_box.h"

#include "msg/error_recording.h"
#include "msg/last_errors.h"
#include "msg/module.h"
#include "msg/settings.h"
#include "msg/string_table.h"
#include "msg/text.h"
#include "platform/message_queue.h"
#include "platform/ui/prompter.h"

namespace brevix::msg {
namespace {

int normalizedKind(int kind) {
  // A caption kind doubles as the string id of its format, so an unknown kind such as 7 must
  // become 1 before the lookup.
  return kind == kPromptCaption || kind == kWarningCaption || kind == kPlainCaption ? kind
                                                                                   : kErrorCaption;
}

void formatCutArgs(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  formatCut(buffer, size, format, arguments);
  va_end(arguments);
}

int ask(void* owner, const std::string& text, const std::string& caption, unsigned style) {
  return ui::prompter().messageBox({owner, text, caption, style});
}

bool isWindow(void* handle) { return platform::isWindow(static_cast<platform::WindowHandle>(handle)); }

}  // namespace

std::string buildCaption(int kind) {
  char format[kMaxCaptionFormat + 1];
  loadOwnString(static_cast<std::uint32_t>(normalizedKind(kind)), format, sizeof format);
  std::string iceName = iceNameForCaption();
  char caption[kMaxCaption + 1];
  formatCutArgs(caption, sizeof caption, format, iceName.c_str());
  return caption;
}

void formatModuleMessage(const void* source, std::uint32_t messageId, char* buffer,
                         std::size_t size, va_list arguments) {
  char format[kMaxFormat + 1];
  loadModuleString(source, messageId, format, sizeof format);
  formatCut(buffer, size, format, arguments);
}

int showMessage(const void* source, void* owner, std::uint16_t moduleCode, std::uint32_t messageId,
                int kind, unsigned style, bool record, va_list arguments) {
  char message[kMaxMessage + 1];
  if (messageId != 0) {
    // This uses up the arguments, which must match the conversions in the loaded format and cannot
    // be read a second time.
    formatModuleMessage(source, messageId, message, sizeof message, arguments);
  } else {
    loadOwnString(kStrNoError, message, sizeof message);
    // From here on the message counts as number 6, so that is also the id recorded; the arguments
    // stay unread.
    messageId = kStrNoError;
    kind = kPlainCaption;
    style = ui::MB_OK;
  }
  std::string caption = buildCaption(kind);
  // Recording comes before the box, so the error is already stored while the user reads it.
  if (record) recordError(moduleCode, messageId, message, 0);
  if (!isWindow(owner)) owner = parentWindow();
  return ask(owner, message, caption, style);
}

int showOwnMessage(void* owner, int kind, unsigned style, bool record, std::uint32_t messageId, ...) {
  va_list arguments;
  va_start(arguments, messageId);
  int answer = showMessage(nullptr, owner, kOwnModuleCode, messageId, kind, style, record, arguments);
  va_end(arguments);
  return answer;
}

int showLastError(void* owner, std::uint32_t thread, int kind, unsigned style) {
  LastError error = lastError(resolveThread(thread));
  // Covers both a thread without an entry and an entry stored with id 0.
  if (error.id == 0) return 1;
  return ask(owner, error.text, buildCaption(kind), style);
}

}  // namespace brevix::msg
