// One flat JSON object on one line, built key by key in the order given.
// Texts are escaped, and bytes that are not UTF-8 (a file name can hold
// any) become U+FFFD, so the line is always valid JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::cli {

class JsonLine {
 public:
  JsonLine& Text(const char* key, const std::string& value);
  JsonLine& Text(const char* key, const std::optional<std::string>& value);  // null when absent
  JsonLine& Number(const char* key, std::int64_t value);
  JsonLine& Number(const char* key, const std::optional<std::uint64_t>& value);
  JsonLine& Seconds(const char* key, double value);  // three decimals
  JsonLine& Bool(const char* key, bool value);
  JsonLine& Bool(const char* key, const std::optional<bool>& value);
  JsonLine& Null(const char* key);
  JsonLine& Texts(const char* key, const std::vector<std::string>& values);  // an array of strings
  // `json`: a value that is JSON already (an array or object built apart).
  JsonLine& Raw(const char* key, const std::string& json);

  // The object, without a line break.
  std::string str() const { return "{" + m_body + "}"; }

 private:
  void Key(const char* key);

  std::string m_body;
};

// The JSON string literal of `text`, quotes included.
std::string JsonString(const std::string& text);
// "[a,b]" of values that are JSON already.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace brevix::cli
