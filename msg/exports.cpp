// The C interface of the library. Nothing throws across it: a failure
// inside becomes the export's failure value.
#include <cstdarg>

#include "msg/error_recording.h"
#include "msg/last_errors.h"
#include "msg/message_box.h"
#include "msg/module.h"
#include "msg/settings.h"
#include "msg/text.h"
#include "msg/tovrel.h"
#include "msg/version_texts.h"

namespace {

// Runs the body and turns any exception into `failure`, so none reaches a C caller. Result is
// deduced from `failure` alone and the body's value is converted to it, so the failure value's
// type should match the export's return type.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace

using namespace brevix::msg;

extern "C" {

int TOVRELSetLastError(uint16_t moduleCode, uint32_t messageId, const char* text, uint32_t thread) {
  // 0 stands for both a store that ran out of memory and an exception.
  return guarded(0, [&] { return recordError(moduleCode, messageId, text, thread) ? 1 : 0; });
}

int TOVRELSetLastErrorID(const void* source, uint32_t messageId, uint16_t moduleCode, uint32_t thread, ...) {
  va_list arguments;
  va_start(arguments, thread);
  // The guard stops exceptions inside this call, so va_end below runs on failure too. The lambda
  // captures the argument list by reference and uses it before that point.
  int stored = guarded(0, [&] {
    return recordFormattedError(source, messageId, moduleCode, thread, arguments) ? 1 : 0;
  });
  va_end(arguments);
  return stored;
}

uint32_t TOVRELGetLastErrorID(uint32_t thread) {
  return guarded(0u, [&] { return lastErrorId(resolveThread(thread)); });
}

const char* TOVRELGetLastErrorStr(uint32_t thread) {
  // An exception yields a static empty string, so the caller does not get null from that path.
  return guarded(static_cast<const char*>(""), [&] { return lastErrorText(resolveThread(thread)); });
}

int TOVRELShowLastError(void* owner, uint32_t thread, int captionKind, unsigned style) {
  return guarded(0, [&] { return showLastError(owner, thread, captionKind, style); });
}

int TOVRELMsgBox(const void* source, void* owner, uint16_t moduleCode, uint32_t messageId, int captionKind,
                 unsigned style, int record, ...) {
  va_list arguments;
  va_start(arguments, record);
  // An exception gives 0 as the answer; any nonzero `record` counts as true.
  int answer = guarded(0, [&] {
    return showMessage(source, owner, moduleCode, messageId, captionKind, style, record != 0,
                       arguments);
  });
  va_end(arguments);
  return answer;
}

int TOVRELSetIceName(const char* name) {
  // The name is set before the error is cleared, so a 0 from a failed clear does not mean the old
  // name is still in place. If the setter throws, the last error is left as it was.
  return guarded(0, [&] {
    setIceName(name);
    return clearCallingThreadError() ? 1 : 0;
  });
}

int TOVRELSetParentWnd(void* window) {
  // Same order as in TOVRELSetIceName: the window stays set even when clearing the error fails.
  return guarded(0, [&] {
    setParentWindow(window);
    return clearCallingThreadError() ? 1 : 0;
  });
}

// The buffer must have room for kMaxFormat + 1 characters, since no size is passed in. Null comes
// back only for a null buffer; otherwise the result is the buffer itself, even after an exception.
char* TOVRELLoadString(const void* source, uint32_t id, char* output) {
  if (output == nullptr) return nullptr;
  // Terminated up front, so a throw before anything is loaded leaves an empty string.
  output[0] = '\0';
  return guarded(output, [&] {
    loadModuleString(source, id, output, kMaxFormat + 1);
    return output;
  });
}

// The text exports from here on differ only in the VersionValue they pass to readVersionText.
int TOVRELGetVerStr(void* owner, char* output) {
  return guarded(0, [&] { return readVersionText(owner, output, VersionValue::kProductVersion); });
}

int TOVRELGetCompanyStr(void* owner, char* output) {
  return guarded(0, [&] { return readVersionText(owner, output, VersionValue::kCompanyName); });
}

int TOVRELGetProductStr(void* owner, char* output) {
  return guarded(0, [&] { return readVersionText(owner, output, VersionValue::kProductName); });
}

int TOVRELGetTradeMarkStr(void* owner, char* output) {
  return guarded(0, [&] { return readVersionText(owner, output, VersionValue::kTradeMarks); });
}

int TOVRELGetCopyRightStr(void* owner, char* output) {
  return guarded(0, [&] { return readVersionText(owner, output, VersionValue::kCopyright); });
}

uint32_t TOVRELGetVersion(void* owner) {
  // The unsigned 0u makes Result match the export's type.
  return guarded(0u, [&] { return productVersionNumber(owner); });
}

}  // extern "C"
