// Opening and closing parallel channels: which names open which driver, the
// reports of a failed open, and the one driver that all channels share.
#include <cstring>

#include "comm/parallel/parallel_channel.h"
#include "comm/parallel/parallel_protocol.h"
#include "tests/comm/parallel/parallel_fixture.h"

namespace brevix::comm::test {
namespace {

namespace drv = platform::driver;

using ParallelOpenTest = ParallelTest;

// Checks channel opening and closing through the exported calls, then compares the result with the
// driver's open state, the port claims and the last error. A successful open claims a port and
// joins the driver the channels share, opening it if none is open yet. A close, or the destruction
// of a channel, gives the port back, and the driver goes with the last channel. Failed opens must
// undo whatever they had already taken, which is why many tests check port and driver after an
// error.
TEST_F(ParallelOpenTest, EachPortOpensUnderItsHandleAndClosesCleanly) {
  struct Case {
    const char* name;
    std::int32_t handle;
  };
  for (const Case c : {Case{"LPT1", kLpt1}, Case{"lpt2", kLpt2}, Case{"LPT3", kLpt3}}) {
    SCOPED_TRACE(c.name);
    // Handles start at 256 for LPT1, so 257 - 255 gives "LPT2". The name is rebuilt in upper case
    // because the port set does not know "lpt2", although MISCOpenComm accepts it.
    const std::string port = "LPT" + std::to_string(c.handle - 255);
    // The two queue sizes differ so that a swap between them would show in the library state.
    ASSERT_EQ(MISCOpenComm(c.name, 111, 222), c.handle);
    EXPECT_EQ(PendingError(), 0u);
    EXPECT_EQ(LibraryState().lastInQueueSize, 111u);
    EXPECT_EQ(LibraryState().lastOutQueueSize, 222u);
    EXPECT_TRUE(driver().IsOpen());
    EXPECT_EQ(driver().LastAccess(), drv::DriverAccess::readWrite);
    EXPECT_EQ(driver().LastMode(), drv::DriverOpenMode::openExisting);
    EXPECT_NE(MISCGetDevIfWinHandle(c.handle), -1);
    EXPECT_FALSE(PortIsFree(port.c_str()));

    EXPECT_EQ(MISCCloseComm(c.handle), 1);
    EXPECT_FALSE(driver().IsOpen());
    EXPECT_EQ(LibraryState().lastInQueueSize, 0u);
    EXPECT_EQ(LibraryState().lastOutQueueSize, 0u);
    EXPECT_TRUE(PortIsFree(port.c_str()));
    // Closing ends what the driver may still be doing for the port.
    ASSERT_FALSE(CallsOf(kApiTerminate).empty());
    EXPECT_EQ(CallsOf(kApiTerminate).back().port, static_cast<std::uint32_t>(c.handle - 255));
  }
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(ParallelOpenTest, NamesBeyondLpt1To3FailWithoutAReport) {
  // A mode suffix does not rescue a bad port number: "LPT9ECP" fails just like "LPT4". None of
  // these names gets as far as opening a driver.
  for (const char* name : {"LPT4", "LPT0", "LPTX", "LPT9ECP", "lpt0rom"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MISCOpenComm(name, 0, 0), -1);
    EXPECT_EQ(PendingError(), 0u);
  }
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
  EXPECT_EQ(driver().OpenCount(), 0);
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
}

TEST_F(ParallelOpenTest, ANameTooShortIsReportedByTheChannel) {
  // The channel is used directly, without the table, because this report comes from the channel's
  // own Open. It carries the kTovrel module code, unlike the kComm errors of a port that will not
  // open.
  CParallelIceComm channel;
  EXPECT_EQ(channel.Open("LPT", 0, 0), -1);
  EXPECT_EQ(PendingError(), 306u);
  EXPECT_EQ(LastErrorId(), ErrorId(kTovrel, 306));
  EXPECT_EQ(LastErrorText(), "Unsupported communication channel : LPT!");
  EXPECT_EQ(driver().OpenCount(), 0);
}

TEST_F(ParallelOpenTest, ASecondChannelOnAnOpenPortFailsAndLeavesTheSharedDriverOpen) {
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  // The lower-case name means the same port, which is already claimed, and the report spells it in
  // upper case.
  EXPECT_EQ(MISCOpenComm("lpt1", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 256));
  EXPECT_EQ(LastErrorText(), "Open LPT1 fail!");
  ASSERT_EQ(prompter.boxes().size(), 1u);
  // The first channel keeps its driver.
  EXPECT_TRUE(driver().IsOpen());
  EXPECT_NE(MISCGetDevIfWinHandle(kLpt1), -1);
  const std::uint8_t byte = 0x5A;
  // An open flag alone would not show that the first channel still works, so a byte is sent
  // through the driver and read back.
  driver().QueueIncoming(1, {&byte, 1});
  char buffer[4];
  EXPECT_EQ(MISCReadComm(kLpt1, buffer, sizeof buffer), 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[0]), 0x5A);
}

TEST_F(ParallelOpenTest, TheModeCharactersChooseTheDriver) {
  enum Which { standard, ecp, rom };
  struct Case {
    const char* name;
    Which which;
  };
  // Only the three characters after the port number count, in either case. "LPT1ECPX" still
  // selects ECP, while "LPT1EC" is one short and, like the unknown "XYZ", falls back to the
  // standard driver.
  const Case cases[] = {{"LPT1ECP", ecp},     {"lpt1ecp", ecp},      {"LPT1ROM", rom},
                        {"LPT1EC", standard}, {"LPT1XYZ", standard}, {"LPT1ECPX", ecp}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.reset();
    // A new rig for each name starts the call lists afresh, so the single mode request counted
    // below belongs to this round.
    rig.emplace();
    sim::SimParallelDriver* drivers[] = {&rig->standard(), &rig->ecp(), &rig->rom()};
    ASSERT_EQ(MISCOpenComm(c.name, 0, 0), kLpt1);
    for (int i = 0; i < 3; ++i) {
      // The index is compared with the enum value, so the order of the drivers array must match
      // the order of Which.
      EXPECT_EQ(drivers[i]->IsOpen(), i == c.which) << "driver " << i;
    }
    // Only the ECP driver is asked for its mode, for the port being opened.
    std::vector<sim::SimParallelCall> modeCalls;
    for (const sim::SimParallelCall& call : drivers[c.which]->Calls()) {
      if (call.api == kApiSetEcpMode) modeCalls.push_back(call);
    }
    ASSERT_EQ(modeCalls.size(), c.which == ecp ? 1u : 0u);
    if (c.which == ecp) {
      EXPECT_EQ(modeCalls[0].port, 1u);
      EXPECT_EQ(modeCalls[0].tag, 0u);
      EXPECT_TRUE(rig->ecp().EcpMode());
    }
    EXPECT_EQ(MISCCloseComm(kLpt1), 1);
  }
  EXPECT_EQ(LastErrorId(), 0u);
}

TEST_F(ParallelOpenTest, EcpModeIsNotAskedOfADriverOpenedEarlier) {
  // This open settles the driver for all channels. The later "LPT1ECP" joins the standard driver
  // already in use, so its mode characters have no effect and the ECP driver is never opened.
  ASSERT_EQ(MISCOpenComm("LPT2", 0, 0), kLpt2);
  ASSERT_EQ(MISCOpenComm("LPT1ECP", 0, 0), kLpt1);
  EXPECT_EQ(rig->ecp().OpenCount(), 0);
  EXPECT_EQ(driver().OpenCount(), 1);
  EXPECT_TRUE(CallsOf(kApiSetEcpMode).empty());
  EXPECT_EQ(LastErrorId(), 0u);
}

TEST_F(ParallelOpenTest, AFailedEcpModeReports405AndClosesTheDriver) {
  rig->ecp().SetStatus(kApiSetEcpMode, 0x1F);
  EXPECT_EQ(MISCOpenComm("LPT1ECP", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 405));
  EXPECT_EQ(LastErrorText(), "Set to ECP mode fail!");
  // One open and a closed state together show that the driver was opened first and released after
  // the mode request failed. The port is free again too, so the plain open below succeeds.
  EXPECT_EQ(rig->ecp().OpenCount(), 1);
  EXPECT_FALSE(rig->ecp().IsOpen());
  EXPECT_TRUE(PortIsFree("LPT1"));
  EXPECT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
}

TEST_F(ParallelOpenTest, AMissingDriverReports276WithItsPath) {
  rig->RemoveDrivers();
  EXPECT_EQ(MISCOpenComm("LPT1", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(kTovrel, 276));
  EXPECT_EQ(LastErrorText(), "Can not open low level driver : \\\\.\\IEEE1284.SYS!!");
  // The failed open must not keep the port claimed, or LPT1 would stay blocked for later attempts.
  EXPECT_TRUE(PortIsFree("LPT1"));
}

TEST_F(ParallelOpenTest, AMissingPortReports256AndClosesADriverNoChannelUses) {
  rig.reset();
  rig.emplace(0x5);  // LPT1 and LPT3
  EXPECT_EQ(MISCOpenComm("LPT2", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 256));
  EXPECT_EQ(LastErrorText(), "Open LPT2 fail!");
  EXPECT_EQ(driver().OpenCount(), 1);
  EXPECT_FALSE(driver().IsOpen());

  // With LPT1 open, its driver stays.
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  EXPECT_EQ(MISCOpenComm("LPT2", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 256));
  EXPECT_TRUE(driver().IsOpen());
  // The count is 2 from the first failed LPT2 open and the LPT1 open. The second LPT2 attempt
  // found the driver open and added nothing.
  EXPECT_EQ(driver().OpenCount(), 2);
}

TEST_F(ParallelOpenTest, TheDriverClosesWithTheLastChannel) {
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  ASSERT_EQ(MISCOpenComm("LPT2", 0, 0), kLpt2);
  ASSERT_EQ(MISCOpenComm("LPT3", 0, 0), kLpt3);
  EXPECT_EQ(driver().OpenCount(), 1);
  // LPT2 stays open while the channels before and after it close, so the driver's life depends on
  // how many channels remain and not on which one opened it.
  for (const std::int32_t handle : {kLpt1, kLpt3}) {
    EXPECT_EQ(MISCCloseComm(handle), 1);
    EXPECT_TRUE(driver().IsOpen());
  }
  // LPT2 still reaches the driver.
  driver().SetHardwareId(2, {1, 2, 3});
  std::uint8_t id[3] = {};
  EXPECT_EQ(MISCGetHWID(kLpt2, id, sizeof id), 3u);
  EXPECT_EQ(LastErrorId(), 0u);

  EXPECT_EQ(MISCCloseComm(kLpt2), 1);
  EXPECT_FALSE(driver().IsOpen());
  // The next open brings it back.
  ASSERT_EQ(MISCOpenComm("LPT3", 0, 0), kLpt3);
  EXPECT_EQ(driver().OpenCount(), 2);
}

TEST_F(ParallelOpenTest, AFailedPortCloseReports274) {
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  // Only one close is made to fail. Close reports it and returns 0, and the later attempt by the
  // destructor then frees the port.
  rig->ports().failNextClose(1);
  EXPECT_EQ(MISCCloseComm(kLpt1), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 274));
  EXPECT_EQ(LastErrorText(), "Close LPT1 fail!");
  // The table destroyed the object, whose destructor closed it for good.
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 0u);
  EXPECT_TRUE(PortIsFree("LPT1"));
  EXPECT_FALSE(driver().IsOpen());
}

TEST_F(ParallelOpenTest, DestroyingTheLastChannelReleasesPortAndDriver) {
  ASSERT_EQ(MISCOpenComm("LPT3", 0, 0), kLpt3);
  CChannelTable::Instance().CloseAllChannels();  // destroys without Close
  EXPECT_FALSE(driver().IsOpen());
  EXPECT_TRUE(PortIsFree("LPT3"));
  // Exactly one request for port 3 shows that destruction ends the driver's work just as an
  // explicit close does, and does so once.
  ASSERT_EQ(CallsOf(kApiTerminate).size(), 1u);
  EXPECT_EQ(CallsOf(kApiTerminate)[0].port, 3u);
}

TEST_F(ParallelOpenTest, ThePlatformFamilyChoosesDriverNameOpenAndCodes) {
  struct Case {
    bool nt;
    drv::DriverAccess access;
    drv::DriverOpenMode mode;
    std::uint32_t readCode;
  };
  // The same read, API 1004, travels as control code 0x00222FB0 on the NT family and as the bare
  // number elsewhere. The way the driver is opened changes with it.
  const Case cases[] = {
      {true, drv::DriverAccess::readWrite, drv::DriverOpenMode::openExisting, 0x00222FB0},
      {false, drv::DriverAccess::none, drv::DriverOpenMode::loadDynamic, 1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nt ? "NT family" : "other family");
    if (!c.nt) UseOtherPlatform();
    ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);  // the rig names the drivers .SYS or .VXD
    EXPECT_EQ(driver().LastAccess(), c.access);
    EXPECT_EQ(driver().LastMode(), c.mode);
    char buffer[2];
    // Nothing is queued, so the read has no data to return; it is made only for the request it
    // sends.
    MISCReadComm(kLpt1, buffer, sizeof buffer);
    EXPECT_EQ(LastCall().code, c.readCode);
    EXPECT_EQ(LastCall().api, kApiRead);
    EXPECT_EQ(MISCCloseComm(kLpt1), 1);
  }
}

TEST_F(ParallelOpenTest, ThePortProbeFindsPresentPortsThatAreFree) {
  rig.reset();
  rig.emplace(0x5);
  // The upper 16 bits hold one bit per port, bit 0 for LPT1. With LPT1 and LPT3 present that is
  // 0x5; once a channel holds LPT1, the probe cannot claim it and 0x4 is left.
  EXPECT_EQ(MISCGetSPInfo() >> 16, 0x5u);
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  EXPECT_EQ(MISCGetSPInfo() >> 16, 0x4u);
  EXPECT_TRUE(PortIsFree("LPT3"));  // the probe let go of what it opened
}

}  // namespace
}  // namespace brevix::comm::test
