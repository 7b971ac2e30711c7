#include "cli/json_line.h"

#include <cstdio>

namespace brevix::cli {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF))) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, at);
      out += length != 0 ? text.substr(at, length) : "\\ufffd";
      at += length != 0 ? length : 1;
      continue;
    }
    ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonLine::Key(const char* key) {
  if (!m_body.empty()) m_body += ",";
  m_body += JsonString(key) + ":";
}

JsonLine& JsonLine::Text(const char* key, const std::string& value) {
  Key(key);
  m_body += JsonString(value);
  return *this;
}

JsonLine& JsonLine::Text(const char* key, const std::optional<std::string>& value) {
  if (value) return Text(key, *value);
  Key(key);
  m_body += "null";
  return *this;
}

JsonLine& JsonLine::Number(const char* key, std::int64_t value) {
  Key(key);
  m_body += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Number(const char* key, const std::optional<std::uint64_t>& value) {
  Key(key);
  m_body += value ? std::to_string(*value) : "null";
  return *this;
}

JsonLine& JsonLine::Seconds(const char* key, double value) {
  Key(key);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
  m_body += text;
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
  Key(key);
  m_body += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, const std::optional<bool>& value) {
  if (value) return Bool(key, *value);
  Key(key);
  m_body += "null";
  return *this;
}

JsonLine& JsonLine::Null(const char* key) { return Raw(key, "null"); }

JsonLine& JsonLine::Texts(const char* key, const std::vector<std::string>& values) {
  std::vector<std::string> quoted;
  quoted.reserve(values.size());
  for (const std::string& value : values) quoted.push_back(JsonString(value));
  return Raw(key, JsonArray(quoted));
}

JsonLine& JsonLine::Raw(const char* key, const std::string& json) {
  Key(key);
  m_body += json;
  return *this;
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ",") + values[i];
  return out + "]";
}

}  // namespace brevix::cli
