// Common ground of the message library's tests: a clean library state and a
// prompter that records every box and answers as told.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msg/allocation.h"
#include "msg/last_errors.h"
#include "msg/settings.h"
#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::msg::test {

inline constexpr std::uint16_t kCommCode = 0x4D43;
inline constexpr const char* kNoError = "Everthing is OK! No error!";
inline constexpr const char* kNotEnoughMemory =
    "Not enough memory!!\nPlease close some unnecessary application.";
// Far above any live thread id, so never the id of a real thread.
inline constexpr std::uint32_t kOtherThread = 0x40000001;

class TovrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    removeAllLastErrors();
    failNthAllocation(0);
  }
  void TearDown() override { failNthAllocation(0); }

  std::string callingThreadText() { return TOVRELGetLastErrorStr(0); }

  ui::ScriptedPrompter prompter;
  ui::PrompterScope prompterScope{prompter};
};

}  // namespace brevix::msg::test
