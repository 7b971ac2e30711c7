// A strict reader of the JSON objects that qarm_flash prints: string,
// number, true, false and null values, and arrays and objects of them. A
// malformed text, or a key given twice, is no object at all, so a test that
// reads one also checks that it is valid JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevix::testing {

struct JsonNull {
  friend bool operator==(JsonNull, JsonNull) { return true; }
};
struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;
struct JsonValue : std::variant<JsonNull, bool, double, std::string, JsonArray, JsonObject> {
  using variant::variant;
};

// The object that `text` holds (surrounding blanks allowed), or nothing.
std::optional<JsonObject> ParseFlatJson(const std::string& text);

}  // namespace brevix::testing
