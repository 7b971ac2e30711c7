// A strict reader of the flat JSON objects that qarm_flash prints: string,
// number, true, false and null values, no nesting. Anything else, or a
// malformed text, is no object at all, so a test that reads one also
// checks that it is valid JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace brevix::testing {

struct JsonNull {
  friend bool operator==(JsonNull, JsonNull) { return true; }
};
using JsonValue = std::variant<JsonNull, bool, double, std::string>;
using JsonObject = std::map<std::string, JsonValue>;

// The object that `text` holds (surrounding blanks allowed), or nothing.
std::optional<JsonObject> ParseFlatJson(const std::string& text);

}  // namespace brevix::testing
