// Fault injection for the simulated programmer.
//
// The language, one rule per entry, entries separated by ',' or ';',
// blanks ignored:
//
//   rule   := call ':' which '=' action
//   call   := selftest | setinfo | writetime | getinfo | erase | program | read
//   which  := N (the N-th call, from 1) | '*' (every call)
//   action := fail          the call answers false and does nothing
//           | short:K       read/program: moves only the first K bytes
//                           (at most the count asked) and succeeds
//           | zero          read/program: succeeds with out count 0
//           | family:F      getinfo: succeeds answering family F
//           | code:C        getinfo: succeeds answering size code C
//                           (decimal, or hex with 0x)
//
// e.g. "read:3=fail, program:2=short:100; getinfo:*=code:0x110".
// A rule that does not parse is left out and reported; the others apply.
// When two rules name the same call, the first one listed wins.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::sim {

enum class FaultCall { SelfTest, SetInfo, WriteTime, GetInfo, Erase, Program, Read };
inline constexpr std::size_t kFaultCallCount = 7;

enum class FaultAction { None, Fail, Short, Family, Code };

struct Fault {
  FaultAction action = FaultAction::None;
  long value = 0;  // bytes of Short, the answer of Family and Code
};

struct FaultRule {
  FaultCall call = FaultCall::Read;
  long nth = 0;  // 0: every call
  Fault fault;
};

struct ParsedFaults {
  std::vector<FaultRule> rules;
  std::vector<std::string> errors;  // one text per rejected entry
};

ParsedFaults parseFaults(std::string_view text);

// Counts calls and answers the fault due for each one.
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<FaultRule> rules) : rules_(std::move(rules)) {}
  // Counts one call of `call` and answers its fault (None when there is none).
  Fault next(FaultCall call);

 private:
  std::vector<FaultRule> rules_;
  std::array<long, kFaultCallCount> calls_{};
};

}  // namespace brevix::sim
