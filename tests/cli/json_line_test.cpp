// The JSON objects of --json: every text comes back as it went in, and the
// line stays valid JSON whatever a file name holds.
#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/cli/flat_json.h"

namespace brevix::cli {
namespace {

using testing::JsonNull;
using testing::JsonValue;
using testing::ParseFlatJson;

// The name becomes the test's suffix, so it must be unique in the list and hold only letters,
// digits and underscores. The text is a std::string rather than a C string so that a case can give
// its length along with the bytes.
struct TextCase {
  const char* name;
  std::string text;
  std::string readBack;  // what a JSON reader makes of it
};

class JsonTextTest : public ::testing::TestWithParam<TextCase> {};

// Writes the text as the only member of an object, parses that line with the tests' own reader and
// compares against readBack instead of text, because the two differ wherever the input was not
// valid UTF-8.
TEST_P(JsonTextTest, ReadsBackAsItWasMeant) {
  const TextCase& c = GetParam();
  const std::string line = JsonLine().Text("error", c.text).str();
  const auto object = ParseFlatJson(line);
  // A failed parse has to stop the test here, as the next line dereferences the optional.
  ASSERT_TRUE(object) << line;
  EXPECT_EQ(std::get<std::string>(object->at("error")), c.readBack) << line;
}

// Bad input is replaced byte by byte in these cases: the cut sequence e8 8a gives two U+FFFD and
// the surrogate ed a0 80 gives three. In the literals, a hex escape takes in every hex digit that
// follows it, so the character after one must not be 0-9 or a-f; the z and the dot end theirs.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextTest,
    ::testing::Values(TextCase{"plain", "no chip answers", "no chip answers"},
                      TextCase{"quotes_and_backslash", "say \"a\\b\"", "say \"a\\b\""},
                      TextCase{"line_breaks", "one\ntwo\r\tthree", "one\ntwo\r\tthree"},
                      TextCase{"control_bytes", std::string("a\x01z\x1f\x7f", 5), std::string("a\x01z\x1f\x7f", 5)},
                      TextCase{"utf8_kept", "芯片 bios.bin", "芯片 bios.bin"},
                      // Bytes that are no UTF-8 (a file name may hold them) become U+FFFD.
                      TextCase{"latin1_byte", "caf\xe9.bin", "caf\xef\xbf\xbd.bin"},
                      TextCase{"cut_sequence", "x\xe8\x8a", "x\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"overlong_slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the whole line as text, since a parsed object looked up by key would not show the order
// of the members.
TEST(JsonLineTest, KeepsTheOrderAndTheKindOfEachValue) {
  // The two empty optionals must keep their keys and be written as null, not be left out. The
  // seconds are rounded to three decimals: 1.23456 becomes 1.235.
  const std::string line = JsonLine()
                               .Number("device", 2)
                               .Text("command", std::string("write"))
                               .Bool("ok", true)
                               .Number("bytes", std::int64_t{16777216})
                               .Seconds("seconds", 1.23456)
                               .Text("name", std::optional<std::string>())
                               .Bool("protected", std::optional<bool>())
                               .str();
  EXPECT_EQ(line,
            "{\"device\":2,\"command\":\"write\",\"ok\":true,\"bytes\":16777216,\"seconds\":1.235,\"name\":null,"
            "\"protected\":null}");
  const auto object = ParseFlatJson(line);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("name"), JsonValue(JsonNull{}));
  // The reader hands numbers back as double, which holds 16777216 (2 to the 24th) exactly, so
  // plain equality is enough.
  EXPECT_EQ(std::get<double>(object->at("bytes")), 16777216.0);
}

}  // namespace
}  // namespace brevix::cli
