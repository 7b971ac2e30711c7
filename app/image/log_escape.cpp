#include "app/image/log_escape.h"

#include <cstdint>

namespace brevix::app {
namespace {

// The lead bytes of multi-byte sequences: mask, value, length, smallest code.
struct Lead {
  unsigned char mask;
  unsigned char value;
  std::size_t length;
  char32_t smallest;
};
constexpr Lead kLeads[] = {
    {.mask = 0xE0, .value = 0xC0, .length = 2, .smallest = 0x80},
    {.mask = 0xF0, .value = 0xE0, .length = 3, .smallest = 0x800},
    {.mask = 0xF8, .value = 0xF0, .length = 4, .smallest = 0x10000},
};

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is
// not one (stray continuation, overlong form, surrogate, beyond U+10FFFF).
std::size_t SequenceLength(std::string_view text, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[0]);
  code = lead;
  if (lead < 0x80) return 1;
  for (const Lead& form : kLeads) {
    if ((lead & form.mask) != form.value) continue;
    if (text.size() < form.length) return 0;
    code = lead & static_cast<unsigned char>(~form.mask);
    for (std::size_t i = 1; i < form.length; ++i) {
      const auto next = static_cast<unsigned char>(text[i]);
      if ((next & 0xC0) != 0x80) return 0;
      code = (code << 6) | (next & 0x3F);
    }
    const bool valid = code >= form.smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? form.length : 0;
  }
  return 0;
}

// The bidirectional controls reorder what follows them on screen, so that a
// name could show as another name, or an entry's digits in another order.
bool IsBidiControl(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

bool NeedsEscape(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || IsBidiControl(code);
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

}  // namespace

std::string EscapeLogName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    char32_t code = 0;
    const std::size_t length = SequenceLength(name, code);
    if (length == 0) {
      AppendHexBytes(out, name.substr(0, 1));
      name.remove_prefix(1);
      continue;
    }
    if (code == '\\') {
      out += "\\\\";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (NeedsEscape(code)) {
      AppendHexBytes(out, name.substr(0, length));
    } else {
      out += name.substr(0, length);
    }
    name.remove_prefix(length);
  }
  return out;
}

}  // namespace brevix::app
