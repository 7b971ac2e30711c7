#include "tests/e2e/driver/script.h"

#include <charconv>
#include <sstream>
#include <string_view>

namespace brevix::e2e {
namespace {

// How many numbers a verb takes before its text, and whether it has one.
struct VerbSpec {
  std::string_view name;
  Verb verb;
  int numbers;
  bool text;
};

constexpr VerbSpec kVerbs[] = {
    {"key", Verb::Key, 0, true},
    {"repeat-key", Verb::RepeatKey, 0, true},
    {"drop", Verb::Drop, 1, true},
    {"type", Verb::Type, 0, true},
    {"click", Verb::Click, 1, false},
    {"click-cell", Verb::ClickCell, 3, false},
    {"file", Verb::File, 0, true},
    {"answer", Verb::Answer, 0, true},
    {"wait-text", Verb::WaitText, 1, true},
    {"wait-cell", Verb::WaitCell, 3, true},
    {"wait-enabled", Verb::WaitEnabled, 1, false},
    {"wait-disabled", Verb::WaitDisabled, 1, false},
    {"wait-visible", Verb::WaitVisible, 1, false},
    {"wait-hidden", Verb::WaitHidden, 1, false},
    {"wait-focus", Verb::WaitFocus, 1, false},
    {"shot", Verb::Shot, 0, true},
    {"shot-menu", Verb::ShotMenu, 1, true},
    {"shot-box", Verb::ShotBox, 0, true},
    {"shot-active", Verb::ShotActive, 0, true},
    {"resize", Verb::Resize, 2, false},
    {"no-chinese", Verb::NoChinese, 0, false},
    {"menu", Verb::Menu, 0, true},
    {"touch", Verb::Touch, 0, true},
    {"wait-file", Verb::WaitFile, 0, true},
    {"close", Verb::Close, 0, false},
};

// The next blank-separated word of `rest`, taken off its front.
std::string_view NextWord(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = rest.find(' ');
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return word;
}

std::optional<int> Number(std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A box's text runs over lines: "\r" and "\n" in a script stand for them.
std::string LineBreaks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[++i] == 'r' ? '\r' : '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text of a step: the rest of the line; an answer's button is its first word.
bool TakeText(Step& step, std::string_view rest) {
  if (step.verb == Verb::Answer) {
    step.text = std::string(NextWord(rest));
    step.more = LineBreaks(rest);
    return !step.text.empty() && !step.more.empty();
  }
  step.text = std::string(rest);
  return !step.text.empty();
}

std::optional<Step> ParseLine(std::string_view line) {
  std::string_view rest = line;
  const std::string_view name = NextWord(rest);
  for (const VerbSpec& spec : kVerbs) {
    if (spec.name != name) continue;
    Step step;
    step.verb = spec.verb;
    int* numbers[] = {&step.id, &step.row, &step.col};
    for (int i = 0; i < spec.numbers; ++i) {
      const std::optional<int> n = Number(NextWord(rest));
      if (!n) return std::nullopt;
      *numbers[i] = *n;
    }
    // no-chinese takes one number, or none.
    if (spec.verb == Verb::NoChinese && !rest.empty()) {
      const std::optional<int> except = Number(NextWord(rest));
      if (!except || !rest.empty()) return std::nullopt;
      step.id = *except;
    }
    if (spec.text ? !TakeText(step, rest) : !rest.empty()) return std::nullopt;
    return step;
  }
  return std::nullopt;
}

}  // namespace

ParsedScript ParseScript(const std::string& text) {
  ParsedScript parsed;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::optional<Step> step = ParseLine(line);
    if (!step) {
      parsed.error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return parsed;
    }
    step->line = number;
    step->source = line;
    parsed.steps.push_back(std::move(*step));
  }
  return parsed;
}

}  // namespace brevix::e2e
