/*
 * Splits a pipe suffix off a device path and compares paths by folding ASCII letters only,
 * independent of the locale.
 */
#include "platform/usb/pipe_name.h"

namespace brevix::platform::usb {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool samePath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

PipePath splitPipePath(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  // "\\?\" opens every device path; a pipe suffix comes after it.
  if (slash == std::string_view::npos || slash < 4) return {path, -1};
  const std::string_view suffix = path.substr(slash + 1);
  // "pipe" plus one to three digits makes 5 to 7 characters, which also keeps the number at 999 or
  // below.
  if (suffix.size() < 5 || suffix.size() > 7 || !samePath(suffix.substr(0, 4), "pipe")) {
    return {path, -1};
  }
  int pipe = 0;
  for (char c : suffix.substr(4)) {
    if (!isDigit(c)) return {path, -1};
    pipe = pipe * 10 + (c - '0');
  }
  // For "PIPE12": 1, then 1 * 10 + 2 = 12. The returned devicePath points into the caller's
  // string.
  return {path.substr(0, slash), pipe};
}

}  // namespace brevix::platform::usb
