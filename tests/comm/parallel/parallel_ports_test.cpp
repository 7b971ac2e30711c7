// The port set: only LPT1..LPT3 exist, only while the simulated set says
// so, and each opens once at a time.
#include "platform/driver/parallel_ports.h"

#include <gtest/gtest.h>

#include <utility>

namespace brevix::platform::driver {
namespace {

// Pins down the port claims that the channel tests build on. A SimulatedParallelPorts object
// decides which ports exist while it lives, and ParallelPort::open claims one of them by its exact
// name. The claim belongs to the port object: it moves with it and ends on a successful close or
// on destruction, after which the name can be opened again.
TEST(ParallelPortsTest, OnlyTheThreePortNamesOpen) {
  // Bits beyond the three ports are dropped, so 0xFFFF leaves 0x7.
  SimulatedParallelPorts all(0xFFFF);
  EXPECT_EQ(presentParallelPorts(), 0x7);
  struct Case {
    const char* name;
    int number;  // 0: does not open
  };
  const Case cases[] = {
      {"LPT1", 1},  {"LPT2", 2}, {"LPT3", 3}, {"LPT0", 0},          {"LPT4", 0}, {"lpt1", 0},
      {"LPT1 ", 0}, {"LPT", 0},  {"COM1", 0}, {"/dev/parport0", 0}, {"", 0},     {"LPT1ECP", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParallelPort port = ParallelPort::open(c.name);
    EXPECT_EQ(port.isOpen(), c.number != 0);
    EXPECT_EQ(port.number(), c.number);
  }
}

TEST(ParallelPortsTest, APortOpensOnceAtATime) {
  // Bit 1 stands for LPT2, so this set holds that port alone.
  SimulatedParallelPorts ports(0x2);
  ParallelPort first = ParallelPort::open("LPT2");
  ASSERT_TRUE(first.isOpen());
  EXPECT_FALSE(ParallelPort::open("LPT2").isOpen());

  ParallelPort moved = std::move(first);  // the claim moves with the object
  EXPECT_FALSE(first.isOpen());
  EXPECT_FALSE(ParallelPort::open("LPT2").isOpen());

  EXPECT_TRUE(moved.close());
  // A second close has nothing left to release and answers false.
  EXPECT_FALSE(moved.close());
  EXPECT_TRUE(ParallelPort::open("LPT2").isOpen());  // and is released again at once
  EXPECT_TRUE(ParallelPort::open("LPT2").isOpen());
}

TEST(ParallelPortsTest, AbsentPortsDoNotOpenAndSetsNest) {
  EXPECT_EQ(presentParallelPorts(), 0);
  EXPECT_FALSE(ParallelPort::open("LPT1").isOpen());
  {
    SimulatedParallelPorts outer(0x5);
    {
      // The inner set replaces the outer one instead of adding to it: LPT1 is gone until the inner
      // set is destroyed, and then 0x5 applies again.
      SimulatedParallelPorts inner(0x2);
      EXPECT_FALSE(ParallelPort::open("LPT1").isOpen());
      EXPECT_TRUE(ParallelPort::open("LPT2").isOpen());
    }
    EXPECT_EQ(presentParallelPorts(), 0x5);
    EXPECT_TRUE(ParallelPort::open("LPT3").isOpen());
  }
  EXPECT_EQ(presentParallelPorts(), 0);
}

TEST(ParallelPortsTest, AFailedCloseKeepsThePortOpenOnce) {
  SimulatedParallelPorts ports(0x1);
  ParallelPort port = ParallelPort::open("LPT1");
  ports.failNextClose(1);
  EXPECT_FALSE(port.close());
  // The claim survives the failed close, so the owner can try again and nobody else can open the
  // port meanwhile.
  EXPECT_TRUE(port.isOpen());
  EXPECT_FALSE(ParallelPort::open("LPT1").isOpen());
  EXPECT_TRUE(port.close());
  EXPECT_TRUE(ParallelPort::open("LPT1").isOpen());
}

}  // namespace
}  // namespace brevix::platform::driver
