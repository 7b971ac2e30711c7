// The shared library as a caller links it: drivers and ports the caller
// sets up in its own process are the ones the library's channels reach.
#include <gtest/gtest.h>

#include <cstdint>

#include "comm/misc_comm_api.h"
#include "devices/sim/parallel/sim_parallel_rig.h"
#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::comm::test {
namespace {

TEST(ParallelLibraryTest, TheLibraryReachesTheDriversOfItsProcess) {
  ui::ScriptedPrompter prompter;
  ui::PrompterScope scope{prompter};
  sim::SimParallelRig rig(0x1);
  rig.standard().SetHardwareId(1, {0xA1, 0xB2});

  EXPECT_EQ(MISCGetSPInfo() >> 16, 0x1u);
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), 256);
  std::uint8_t id[4] = {};
  EXPECT_EQ(MISCGetHWID(256, id, sizeof id), 2u);
  EXPECT_EQ(id[0], 0xA1);
  EXPECT_EQ(id[1], 0xB2);
  EXPECT_EQ(rig.standard().Calls().back().code, 0x00222FA4u);

  EXPECT_EQ(MISCOpenComm("LPT2", 0, 0), -1);  // not present
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430100u);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Open LPT2 fail!");

  EXPECT_EQ(MISCCloseComm(256), 1);
  EXPECT_FALSE(rig.standard().IsOpen());
}

}  // namespace
}  // namespace brevix::comm::test
