#include "devices/sim/fault_plan.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace brevix::sim {
namespace {

struct CallName {
  std::string_view name;
  FaultCall call;
};

constexpr CallName kCallNames[] = {
    {"selftest", FaultCall::SelfTest}, {"setinfo", FaultCall::SetInfo},
    {"writetime", FaultCall::WriteTime}, {"getinfo", FaultCall::GetInfo},
    {"erase", FaultCall::Erase},       {"program", FaultCall::Program},
    {"read", FaultCall::Read},
};

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// Whole text as a number (base 10, or 16 after 0x when allowed).
std::optional<long> toNumber(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(copy.c_str(), &end, base);
  if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<FaultCall> toCall(std::string_view name) {
  for (const auto& entry : kCallNames) {
    if (entry.name == name) return entry.call;
  }
  return std::nullopt;
}

bool movesBytes(FaultCall call) { return call == FaultCall::Read || call == FaultCall::Program; }

std::optional<Fault> toFault(FaultCall call, std::string_view action) {
  auto colon = action.find(':');
  std::string_view verb = action.substr(0, colon);
  std::string_view argument = colon == std::string_view::npos ? "" : action.substr(colon + 1);
  bool hasArgument = colon != std::string_view::npos;
  if (verb == "fail" && !hasArgument) return Fault{FaultAction::Fail, 0};
  if (verb == "zero" && !hasArgument && movesBytes(call)) return Fault{FaultAction::Short, 0};
  if (verb == "short" && movesBytes(call)) {
    auto bytes = toNumber(argument, 10);
    if (bytes && *bytes >= 0) return Fault{FaultAction::Short, *bytes};
  }
  if (verb == "family" && call == FaultCall::GetInfo) {
    auto family = toNumber(argument, 0);
    if (family && *family >= INT_MIN && *family <= INT_MAX) return Fault{FaultAction::Family, *family};
  }
  if (verb == "code" && call == FaultCall::GetInfo) {
    auto code = toNumber(argument, 0);
    if (code && *code >= INT_MIN && *code <= INT_MAX) return Fault{FaultAction::Code, *code};
  }
  return std::nullopt;
}

std::optional<FaultRule> toRule(const std::string& entry) {
  auto colon = entry.find(':');
  auto equals = entry.find('=');
  if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
    return std::nullopt;
  }
  auto call = toCall(std::string_view(entry).substr(0, colon));
  if (!call) return std::nullopt;
  std::string_view which = std::string_view(entry).substr(colon + 1, equals - colon - 1);
  long nth = 0;
  if (which != "*") {
    auto number = toNumber(which, 10);
    if (!number || *number < 1) return std::nullopt;
    nth = *number;
  }
  auto fault = toFault(*call, std::string_view(entry).substr(equals + 1));
  if (!fault) return std::nullopt;
  return FaultRule{*call, nth, *fault};
}

}  // namespace

ParsedFaults parseFaults(std::string_view text) {
  ParsedFaults parsed;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find_first_of(",;", start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view raw = text.substr(start, stop - start);
    std::string entry = withoutBlanks(raw);
    if (!entry.empty()) {
      if (auto rule = toRule(entry)) {
        parsed.rules.push_back(*rule);
      } else {
        parsed.errors.push_back("bad fault rule '" + std::string(raw) + "'");
      }
    }
    start = stop + 1;
  }
  return parsed;
}

Fault FaultPlan::next(FaultCall call) {
  long count = ++calls_[static_cast<std::size_t>(call)];
  for (const auto& rule : rules_) {
    if (rule.call == call && (rule.nth == 0 || rule.nth == count)) return rule.fault;
  }
  return {};
}

}  // namespace brevix::sim
