// The fault language of the simulated programmer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/sim/fault_plan.h"
#include "tests/devices/chip_files.h"

namespace brevix::sim {
namespace {

struct GoodCase {
  const char* text;
  FaultCall call;
  long nth;
  FaultAction action;
  long value;
};

class FaultRules : public ::testing::TestWithParam<GoodCase> {};

TEST_P(FaultRules, ParseToOneRule) {
  const GoodCase& c = GetParam();
  ParsedFaults parsed = parseFaults(c.text);
  EXPECT_TRUE(parsed.errors.empty()) << c.text;
  ASSERT_EQ(parsed.rules.size(), 1u) << c.text;
  const FaultRule& rule = parsed.rules[0];
  EXPECT_EQ(rule.call, c.call);
  EXPECT_EQ(rule.nth, c.nth);
  EXPECT_EQ(rule.fault.action, c.action);
  EXPECT_EQ(rule.fault.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Language, FaultRules,
    ::testing::Values(GoodCase{"read:3=fail", FaultCall::Read, 3, FaultAction::Fail, 0},
                      GoodCase{"program:2=short:100", FaultCall::Program, 2, FaultAction::Short, 100},
                      GoodCase{"read:5=zero", FaultCall::Read, 5, FaultAction::Short, 0},
                      GoodCase{"erase:1=fail", FaultCall::Erase, 1, FaultAction::Fail, 0},
                      GoodCase{"selftest:1=fail", FaultCall::SelfTest, 1, FaultAction::Fail, 0},
                      GoodCase{"setinfo:2=fail", FaultCall::SetInfo, 2, FaultAction::Fail, 0},
                      GoodCase{"writetime:1=fail", FaultCall::WriteTime, 1, FaultAction::Fail, 0},
                      GoodCase{"getinfo:*=code:0x110", FaultCall::GetInfo, 0, FaultAction::Code, 0x110},
                      GoodCase{"getinfo:1=family:4", FaultCall::GetInfo, 1, FaultAction::Family, 4},
                      GoodCase{" Read : 12 = Short : 7 ", FaultCall::Read, 12, FaultAction::Short, 7},
                      GoodCase{";,program:*=fail,;", FaultCall::Program, 0, FaultAction::Fail, 0}),
    [](const auto& info) { return test::nameOf(info.param.text) + "_" + std::to_string(info.index); });

class BadFaultRules : public ::testing::TestWithParam<const char*> {};

TEST_P(BadFaultRules, AreReportedAndLeftOut) {
  ParsedFaults parsed = parseFaults(GetParam());
  EXPECT_TRUE(parsed.rules.empty()) << GetParam();
  ASSERT_EQ(parsed.errors.size(), 1u) << GetParam();
  EXPECT_NE(parsed.errors[0].find("bad fault rule"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Language, BadFaultRules,
                         ::testing::Values("read:0=fail", "read:x=fail", "read:-1=fail",
                                           "read=fail", "read:1", "read:1=", "write:1=fail",
                                           "erase:1=short:4", "selftest:1=zero",
                                           "read:1=short:-1", "read:1=short:", "read:1=fail:3",
                                           "read:1=family:4", "getinfo:1=code:zz",
                                           "getinfo:1=code:0x1ffffffff", "read:99999999999999999999=fail"),
                         [](const auto& info) {
                           return test::nameOf(info.param) + "_" + std::to_string(info.index);
                         });

TEST(FaultText, KeepsTheGoodRulesBesideABadOne) {
  ParsedFaults parsed = parseFaults("read:1=fail; bogus, program:2=zero");
  ASSERT_EQ(parsed.rules.size(), 2u);
  EXPECT_EQ(parsed.rules[0].call, FaultCall::Read);
  EXPECT_EQ(parsed.rules[1].call, FaultCall::Program);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_NE(parsed.errors[0].find("bogus"), std::string::npos);
}

TEST(FaultPlanCounting, CountsEachCallOnItsOwnAndTheFirstListedRuleWins) {
  FaultPlan plan(parseFaults("read:2=fail, read:*=short:5, program:1=fail").rules);
  EXPECT_EQ(plan.next(FaultCall::Read).action, FaultAction::Short);
  EXPECT_EQ(plan.next(FaultCall::SelfTest).action, FaultAction::None);
  EXPECT_EQ(plan.next(FaultCall::Read).action, FaultAction::Fail);
  Fault third = plan.next(FaultCall::Read);
  EXPECT_EQ(third.action, FaultAction::Short);
  EXPECT_EQ(third.value, 5);
  // Reads did not use up the program rule.
  EXPECT_EQ(plan.next(FaultCall::Program).action, FaultAction::Fail);
  EXPECT_EQ(plan.next(FaultCall::Program).action, FaultAction::None);
}

}  // namespace
}  // namespace brevix::sim
