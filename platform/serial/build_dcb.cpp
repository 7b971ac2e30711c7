/*
 * Parses a text definition of serial line settings into a DCB. An optional port prefix is dropped
 * first; then a comma anywhere in the rest selects the positional form, and otherwise the text is
 * read as key=value tokens. Both forms share small value parsers that return nothing on bad text,
 * which fails the whole parse. All changes go to a copy of the caller's DCB, so a failure leaves
 * the original untouched and settings that the text does not affect keep their values.
 */
#include "platform/serial/build_dcb.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/serial/constants.h"

namespace brevix::platform::serial {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimLeft(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trimLeft(text);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only text is folded, so word must be given in lower case.
bool sameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
    // "4294967296" is refused.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The short forms a user types for the common rates.
std::uint32_t expandBaud(std::uint32_t baud) {
  // Only these exact numbers expand: 30 becomes 300 and 96 becomes 9600, while 9600 passes
  // through. 19 has its own case because a factor of 100 would give 1900.
  switch (baud) {
    case 11: case 30: case 60: return baud * 10;
    case 12: case 24: case 48: case 96: return baud * 100;
    case 19: return 19200;
    default: return baud;
  }
}

std::optional<std::uint32_t> baudRate(std::string_view text) {
  const auto value = decimal(text);
  if (!value) return std::nullopt;
  return expandBaud(*value);
}

std::optional<std::uint8_t> parity(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  switch (lower(text.front())) {
    case 'n': return NOPARITY;
    case 'o': return ODDPARITY;
    case 'e': return EVENPARITY;
    case 'm': return MARKPARITY;
    case 's': return SPACEPARITY;
    default: return std::nullopt;
  }
}

std::optional<std::uint8_t> dataBits(std::string_view text) {
  if (text.size() != 1 || text.front() < '5' || text.front() > '8') return std::nullopt;
  // The result is the bit count itself: '8' gives 8.
  return static_cast<std::uint8_t>(text.front() - '0');
}

std::optional<std::uint8_t> stopBits(std::string_view text) {
  if (text == "1") return ONESTOPBIT;
  if (text == "1.5") return ONE5STOPBITS;
  if (text == "2") return TWOSTOPBITS;
  return std::nullopt;
}

std::optional<std::uint32_t> onOff(std::string_view text) {
  if (sameWord(text, "on")) return 1;
  if (sameWord(text, "off")) return 0;
  return std::nullopt;
}

// Serves both control lines, so the DTR constants are also returned for RTS; this relies on the
// two sets having equal values. Only RTS passes toggle, which admits "tg".
std::optional<std::uint32_t> lineControl(std::string_view text, bool toggle) {
  if (auto value = onOff(text)) return value == 1u ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  if (sameWord(text, "hs")) return DTR_CONTROL_HANDSHAKE;
  if (toggle && sameWord(text, "tg")) return RTS_CONTROL_TOGGLE;
  return std::nullopt;
}

// Drops "COMn:" or "COMn " in front; nothing when absent; false when the
// text starts like a prefix but is none.
bool skipPortPrefix(std::string_view& text) {
  // Text that does not begin with "com" has no prefix and is left for the form parsers.
  if (text.size() < 3 || !sameWord(text.substr(0, 3), "com")) return true;
  std::size_t end = 3;
  while (end < text.size() && isDigit(text[end])) ++end;
  const auto number = decimal(text.substr(3, end - 3));
  // Refuses "COM" without a number, and COM0.
  if (!number || *number == 0) return false;
  std::string_view rest = text.substr(end);
  // Blanks may stand before the colon, so "COM1 : 9600,n,8,1" is accepted.
  const std::string_view afterBlanks = trimLeft(rest);
  if (!afterBlanks.empty() && afterBlanks.front() == ':') {
    text = trimLeft(afterBlanks.substr(1));
    return true;
  }
  // Without a colon a blank must follow the number: "COM1 baud=96" passes, but "COM1baud=96" and a
  // bare "COM1" do not.
  if (rest.empty() || !isBlank(rest.front())) return false;
  text = afterBlanks;
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = text.find(separator);
    // Empty fields are kept, so "9600,,8,1" still has four fields and fails on its parity. When no
    // separator is left, the substring runs to the end and becomes the last field.
    fields.push_back(trim(text.substr(0, at)));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

void setFlowNone(DCB& dcb) {
  dcb.fInX = 0;
  dcb.fOutX = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// baud,parity,data,stop[,x|p]
bool parseOldForm(std::string_view text, DCB& dcb) {
  const std::vector<std::string_view> fields = split(text, ',');
  if (fields.size() != 4 && fields.size() != 5) return false;
  const auto baud = baudRate(fields[0]);
  const auto par = parity(fields[1]);
  const auto data = dataBits(fields[2]);
  const auto stop = stopBits(fields[3]);
  if (!baud || !par || !data || !stop) return false;
  dcb.BaudRate = *baud;
  dcb.Parity = *par;
  dcb.ByteSize = *data;
  dcb.StopBits = *stop;
  // Flow control is reset before the optional fifth field is read, so handshaking already set in
  // the caller's DCB does not carry over when that field is absent.
  setFlowNone(dcb);
  if (fields.size() == 5) {
    if (sameWord(fields[4], "x")) {
      dcb.fInX = 1;
      dcb.fOutX = 1;
    } else if (sameWord(fields[4], "p")) {
      dcb.fOutxCtsFlow = 1;
      dcb.fOutxDsrFlow = 1;
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else {
      return false;
    }
  }
  return true;
}

// Applies one token and returns false for an unknown key or a bad value. A repeated key is
// accepted, and the later value wins.
bool applyToken(std::string_view key, std::string_view value, DCB& dcb, bool& stopGiven) {
  if (sameWord(key, "baud")) {
    const auto v = baudRate(value);
    if (v) dcb.BaudRate = *v;
    return v.has_value();
  }
  if (sameWord(key, "parity")) {
    const auto v = parity(value);
    if (v) dcb.Parity = *v;
    return v.has_value();
  }
  if (sameWord(key, "data")) {
    const auto v = dataBits(value);
    if (v) dcb.ByteSize = *v;
    return v.has_value();
  }
  if (sameWord(key, "stop")) {
    const auto v = stopBits(value);
    if (v) dcb.StopBits = *v;
    // Once set, the flag stays set; it keeps parseNewForm from replacing the given value with its
    // default.
    stopGiven = stopGiven || v.has_value();
    return v.has_value();
  }
  if (sameWord(key, "to")) return onOff(value).has_value();  // a time-out switch: no DCB field
  if (sameWord(key, "dtr")) {
    const auto v = lineControl(value, false);
    // The mask keeps the value within two bits.
    if (v) dcb.fDtrControl = *v & 3u;
    return v.has_value();
  }
  if (sameWord(key, "rts")) {
    const auto v = lineControl(value, true);
    if (v) dcb.fRtsControl = *v & 3u;
    return v.has_value();
  }
  // The keys that remain all take on or off, so the value is checked before the key is known; an
  // unknown key is still refused at the end of the chain.
  const auto v = onOff(value);
  if (!v) return false;
  const std::uint32_t bit = *v & 1u;
  if (sameWord(key, "xon")) {
    dcb.fInX = bit;
    dcb.fOutX = bit;
  } else if (sameWord(key, "odsr")) {
    dcb.fOutxDsrFlow = bit;
  } else if (sameWord(key, "octs")) {
    dcb.fOutxCtsFlow = bit;
  } else if (sameWord(key, "idsr")) {
    dcb.fDsrSensitivity = bit;
  } else {
    return false;
  }
  return true;
}

// key=value tokens separated by blanks.
bool parseNewForm(std::string_view text, DCB& dcb) {
  bool stopGiven = false;
  while (!(text = trimLeft(text)).empty()) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    const std::size_t equals = token.find('=');
    // Tokens end at the first blank, so "baud = 9600" fails: its first token, "baud", has no
    // equals sign.
    if (equals == std::string_view::npos) return false;
    if (!applyToken(token.substr(0, equals), token.substr(equals + 1), dcb, stopGiven)) return false;
  }
  // Decided after all tokens, since it depends on the final rate wherever that stood in the text.
  // "baud=11 data=8" expands to 110 and gets two stop bits; other rates get one. This replaces
  // whatever stop setting the caller's DCB held.
  if (!stopGiven) dcb.StopBits = dcb.BaudRate == 110 ? TWOSTOPBITS : ONESTOPBIT;
  return true;
}

}  // namespace

bool buildCommDCB(std::string_view definition, DCB& dcb) {
  std::string_view text = definition;
  // Windows takes no blank in front of the definition (after a "COMn:"
  // prefix they are fine).
  if (!text.empty() && isBlank(text.front())) return false;
  if (!skipPortPrefix(text)) return false;
  text = trim(text);
  // A prefix with nothing after it, such as "COM1:", is refused here.
  if (text.empty()) return false;
  DCB parsed = dcb;
  // "9600,n,8,1" takes the first branch and "baud=9600 parity=n" the second. A comma inside a
  // key=value text also leads to the positional parser, which refuses it.
  const bool ok = text.find(',') != std::string_view::npos ? parseOldForm(text, parsed)
                                                           : parseNewForm(text, parsed);
  if (!ok) return false;
  parsed.DCBlength = sizeof(DCB);
  dcb = parsed;
  return true;
}

}  // namespace brevix::platform::serial
