#include "tests/cli/flat_json.h"

#include <cstdlib>

namespace brevix::testing {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : m_text(text) {}

  // The one object the whole text holds.
  std::optional<JsonObject> Document() {
    Blanks();
    JsonObject object;
    const bool read = ObjectInto(object);
    Blanks();
    if (!read || m_at != m_text.size()) return std::nullopt;
    return object;
  }

 private:
  static constexpr int kDeepest = 16;

  // Each reader fills its out-value and says whether the text was valid.
  bool ObjectInto(JsonObject& object) {
    if (++m_depth > kDeepest || !Take('{')) return false;
    Blanks();
    if (Take('}')) return Leave();
    for (;;) {
      Blanks();
      std::optional<std::string> key = String();
      Blanks();
      if (!key || !Take(':') || object.count(*key) != 0) return false;
      JsonValue& value = object[*key];
      if (!ValueInto(value)) return false;
      Blanks();
      if (Take('}')) return Leave();
      if (!Take(',')) return false;
    }
  }

  bool ArrayInto(JsonArray& array) {
    if (++m_depth > kDeepest || !Take('[')) return false;
    Blanks();
    if (Take(']')) return Leave();
    for (;;) {
      array.emplace_back();
      if (!ValueInto(array.back())) return false;
      Blanks();
      if (Take(']')) return Leave();
      if (!Take(',')) return false;
    }
  }

  bool Leave() {
    --m_depth;
    return true;
  }

  bool ValueInto(JsonValue& value) {
    Blanks();
    if (m_at >= m_text.size()) return false;
    const char c = m_text[m_at];
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return false;
      value = *text;
      return true;
    }
    if (c == '[') return ArrayInto(value.emplace<JsonArray>());
    if (c == '{') return ObjectInto(value.emplace<JsonObject>());
    if (Word("true")) {
      value = true;
    } else if (Word("false")) {
      value = false;
    } else if (Word("null")) {
      value = JsonNull{};
    } else {
      std::optional<double> number = Number();
      if (!number) return false;
      value = *number;
    }
    return true;
  }

  std::optional<double> Number() {
    const std::size_t begin = m_at;
    if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
    if (m_at >= m_text.size() || !Digit(m_text[m_at])) return std::nullopt;
    if (m_text[m_at] == '0' && m_at + 1 < m_text.size() && Digit(m_text[m_at + 1])) return std::nullopt;
    while (m_at < m_text.size() && Digit(m_text[m_at])) ++m_at;
    if (m_at < m_text.size() && m_text[m_at] == '.') {
      ++m_at;
      if (m_at >= m_text.size() || !Digit(m_text[m_at])) return std::nullopt;
      while (m_at < m_text.size() && Digit(m_text[m_at])) ++m_at;
    }
    return std::strtod(m_text.substr(begin, m_at - begin).c_str(), nullptr);
  }

  // Escapes become their characters (\u as UTF-8); raw control characters
  // are refused, as JSON refuses them.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (m_at < m_text.size()) {
      const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (m_at >= m_text.size()) return std::nullopt;
      const char e = m_text[m_at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (m_at + 4 > m_text.size()) return std::nullopt;
          char* end = nullptr;
          const std::string hex = m_text.substr(m_at, 4);
          const unsigned long point = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return std::nullopt;
          m_at += 4;
          Utf8(static_cast<unsigned>(point), out);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  static void Utf8(unsigned point, std::string& out) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }

  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  bool Word(const char* word) {
    const std::string w = word;
    if (m_text.compare(m_at, w.size(), w) != 0) return false;
    m_at += w.size();
    return true;
  }

  bool Take(char c) {
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }

  void Blanks() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\r')) {
      ++m_at;
    }
  }

  const std::string& m_text;
  std::size_t m_at = 0;
  int m_depth = 0;
};

}  // namespace

std::optional<JsonObject> ParseFlatJson(const std::string& text) { return Reader(text).Document(); }

}  // namespace brevix::testing
