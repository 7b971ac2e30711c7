// The exports that only one kind of channel carries out: the serial-only
// and parallel-only rules, and the firmware exports on the common frame.
#include <cstring>
#include <vector>

#include "comm/misc_comm_api.h"
#include "tests/comm/core/comm_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::Contains;

class KindRulesTest : public CommTest {
 protected:
  // Built before SetUp runs, so the channels opened there already come from the factories with the
  // serial and parallel operations.
  FakeRegistrations withOps{true, true};

  // Leaves one open channel of each kind. The USB type has to be selected before "USB0" is opened;
  // type 3 yields a plain fake without firmware operations. The log is emptied last, so that the
  // tests see only their own calls.
  void SetUp() override {
    CommTest::SetUp();
    ASSERT_EQ(MISCUsbEnum(3), 2u);  // closes nothing yet, selects a USB type
    ASSERT_EQ(MISCOpenComm("COM1", 0, 0), serial);
    ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), parallel);
    ASSERT_EQ(MISCOpenComm("USB0", 0, 0), usb);
    Calls().calls.clear();
  }

  // The handle must belong to a registered fake, as the result of the cast is dereferenced
  // unchecked.
  FakeChannel& Channel(int32_t handle) {
    return *dynamic_cast<FakeChannel*>(CChannelTable::Instance().FindChannel(handle));
  }

  // Each kind has its own block of 256 handles, with the channel number added: "COM1" is 0 + 0,
  // "LPT1" is 256 + 0 and "USB0" is 512 + 0. Handle 3 lies in the serial block but is not opened
  // here.
  static constexpr int32_t serial = 0, parallel = 256, usb = 512, stale = 3;
};

// Each serial-only export, called with harmless arguments.
struct SerialExport {
  const char* name;
  // The lambdas fix all other arguments, so exports with different signatures fit one table. They
  // must stay without captures to convert to a function pointer.
  int32_t (*call)(int32_t handle);
  int32_t serialAnswer;  // what the fake serial channel answers
};

// At namespace scope because lambdas without captures cannot reach locals of a test. The contents
// do not matter.
MISCDcb scratchDcb;
uint32_t scratchMask;

const SerialExport kSerialExports[] = {
    {"BuildCommDCB", [](int32_t h) { return MISCBuildCommDCB(h, "9600,n,8,1", &scratchDcb); }, 10},
    {"ClearCommBreak", [](int32_t h) { return MISCClearCommBreak(h); }, 11},
    {"SetCommBreak", [](int32_t h) { return MISCSetCommBreak(h); }, 12},
    {"EnableCommNotification", [](int32_t h) { return MISCEnableCommNotification(h, 1, 2, 3); },
     13},
    {"EscapeCommFunction", [](int32_t h) { return MISCEscapeCommFunction(h, 5); }, 14},
    {"FlushComm", [](int32_t h) { return MISCFlushComm(h, 1); }, 15},
    {"GetCommEventMask", [](int32_t h) { return MISCGetCommEventMask(h, &scratchMask); }, 16},
    {"SetCommEventMask", [](int32_t h) { return MISCSetCommEventMask(h, 1); }, 17},
    {"GetCommState", [](int32_t h) { return MISCGetCommState(h, &scratchDcb); }, 18},
    {"SetCommState", [](int32_t h) { return MISCSetCommState(h, &scratchDcb); }, 19},
    {"TransmitCommChar", [](int32_t h) { return MISCTransmitCommChar(h, 'A'); }, 20},
    {"WaitComm", [](int32_t h) { return MISCWaitComm(h, 0, 0, 10); }, 21},
};

// Four outcomes are told apart: a serial channel gives its own answer, an open channel of another
// kind gives 1, and both an unknown handle and a registered but closed channel give 0.
TEST_F(KindRulesTest, SerialExportsReachOnlySerialChannels) {
  for (const SerialExport& e : kSerialExports) {
    SCOPED_TRACE(e.name);
    // An arbitrary value that no call should set, so any clearing or reporting would be noticed.
    LibraryState().pendingError = 1234;
    EXPECT_EQ(e.call(serial), e.serialAnswer);
    EXPECT_EQ(e.call(parallel), 1);
    EXPECT_EQ(e.call(usb), 1);
    EXPECT_EQ(e.call(stale), 0);
    Channel(usb).ForceClosed();
    EXPECT_EQ(e.call(usb), 0);
    // Reopened on the fake itself, since the next round again expects an open USB channel.
    Channel(usb).Open("USB0", 0, 0);
    EXPECT_EQ(PendingError(), 1234u);  // left alone
  }
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(KindRulesTest, StateCallsZeroTheRecordOnlyOnOpenNonSerialChannels) {
  MISCDcb dcb;
  std::memset(&dcb, 0xEE, sizeof dcb);
  Channel(usb).ForceClosed();
  EXPECT_EQ(MISCGetCommState(usb, &dcb), 0);
  // Offset 27 is the last byte of the 28-byte record, so the closed channel has not zeroed it to
  // the end.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&dcb)[27], 0xEE);

  // The set call zeroes the caller's record as well, although the record is its input.
  for (auto* call : {&MISCGetCommState, &MISCSetCommState}) {
    std::memset(&dcb, 0xEE, sizeof dcb);
    EXPECT_EQ(call(parallel, &dcb), 1);
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&dcb),
                                     reinterpret_cast<uint8_t*>(&dcb) + sizeof dcb);
    // The fixed 28 checks the record's size along with its contents.
    EXPECT_EQ(bytes, std::vector<uint8_t>(28, 0));
  }
  // A null record is accepted here and simply not zeroed.
  EXPECT_EQ(MISCGetCommState(parallel, nullptr), 1);

  EXPECT_EQ(MISCGetCommState(serial, &dcb), 18);
  EXPECT_EQ(dcb.BaudRate, 115200u);  // filled by the serial channel, not zeroed
}

// The fake stores 0x0A as the pending error, and the export returns what it then finds there.
TEST_F(KindRulesTest, GetCommErrorReturnsThePendingErrorItSets) {
  Script().serialErrorFlags = 0x0A;
  MISCComStat status{};
  EXPECT_EQ(MISCGetCommError(serial, &status), 0x0Au);
  EXPECT_EQ(status.cbInQue, 3u);
  EXPECT_EQ(PendingError(), 0x0Au);

  // No channel is reached, so the value from the call before is still pending and comes back. An
  // open channel of another kind does clear it, as the next call shows.
  EXPECT_EQ(MISCGetCommError(stale, &status), 0x0Au);  // not cleared first
  EXPECT_EQ(MISCGetCommError(parallel, &status), 0u);
  EXPECT_EQ(PendingError(), 0u);
}

TEST_F(KindRulesTest, NextTransfersReachOnlyParallelChannels) {
  uint8_t buffer[8];
  EXPECT_EQ(MISCNextReadComm(parallel, 8, buffer, 0, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(MISCNextWriteComm(parallel, 6, buffer, 0, nullptr, 0, 0, 0), 1);
  EXPECT_THAT(Calls().calls, Contains("NextRead 8"));
  EXPECT_THAT(Calls().calls, Contains("NextWrite 6"));
  // The same split as for the serial exports: 1 on an open channel of another kind, 0 on an
  // unknown or closed one.
  EXPECT_EQ(MISCNextReadComm(serial, 8, buffer, 0, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(MISCNextWriteComm(stale, 8, buffer, 0, nullptr, 0, 0, 0), 0);
  Channel(usb).ForceClosed();
  EXPECT_EQ(MISCNextReadComm(usb, 8, buffer, 0, nullptr, 0, 0, 0), 0);

  Script().failWithError = 401;
  EXPECT_EQ(MISCNextReadComm(parallel, 8, buffer, 0, nullptr, 0, 0, 0), 0);
  // Exactly one box also shows that the refused calls above opened none.
  EXPECT_EQ(prompter.boxes().size(), 1u);
}

TEST_F(KindRulesTest, SetCallbackTouchesNeitherPendingErrorNorBoxes) {
  LibraryState().pendingError = 401;
  // Any non-null routine will do, because the fake only checks for null and does not call it. The
  // cast merely makes the types fit.
  EXPECT_EQ(MISCSetCallback(parallel, reinterpret_cast<MISCCallback>(&MISCDelay)), 5);
  EXPECT_EQ(MISCSetCallback(serial, nullptr), 1);
  EXPECT_EQ(MISCSetCallback(stale, nullptr), 0);
  EXPECT_EQ(PendingError(), 401u);
  EXPECT_TRUE(prompter.boxes().empty());
}

// Unlike the serial-only exports, a handle without an open channel is reported as an error here,
// and each outcome leaves a line in the log.
TEST_F(KindRulesTest, SetCommTimeOutPassesOnOpenChannelsAndReports402Otherwise) {
  MISCSetErrorMode(0);
  EnableLog();
  EXPECT_EQ(MISCSetCommTimeOut(serial, 10, 20), 1);
  EXPECT_EQ(MISCSetCommTimeOut(parallel, 10, 20), 1);
  EXPECT_THAT(Calls().calls, Contains("SetCommTimeOut 10 20"));
  EXPECT_EQ(LastErrorId(), 0u);

  EXPECT_EQ(MISCSetCommTimeOut(stale, 10, 20), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 402));
  EXPECT_EQ(LastErrorText(), "Communication : write error !");

  Script().parallelResult = 0;
  Script().parallelStatus = 0xC00D;
  EXPECT_EQ(MISCSetCommTimeOut(parallel, 10, 20), 0);
  // One line per call in order: serial and parallel pass, the unknown handle logs 0x0 as it has no
  // reply, and the failing parallel call logs its status word. The 0xAB byte behind that word
  // would have turned it into 0xABC00D.
  EXPECT_EQ(LogText(),
            "Pass!!!\r\nPass!!!\r\nError_Code = 0x0\r\nError_Code = 0xC00D\r\n");
}

TEST_F(KindRulesTest, GetHwidReadsOnlyFromParallelChannels) {
  Script().readData = {1, 2, 3};
  uint8_t id[8] = {};
  // Eight bytes are asked for but only three are scripted, and the count returned is what was
  // really copied.
  EXPECT_EQ(MISCGetHWID(parallel, id, sizeof id), 3u);
  EXPECT_EQ(id[2], 3);
  EXPECT_EQ(MISCGetHWID(serial, id, sizeof id), 0u);
  EXPECT_EQ(MISCGetHWID(stale, id, sizeof id), 0u);
  EXPECT_EQ(LastErrorId(), 0u);
}

// The serial fake overrides no firmware operation, so these answers come from the base class: 0
// throughout, with 2 as the blank check result and no error reported.
TEST_F(KindRulesTest, FirmwareExportsUseTheChannelOrTheBaseBehaviour) {
  uint32_t result = 99;
  EXPECT_EQ(MISCBlankCheckFw(serial, &result), 0);
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(MISCEnterIspMode(serial, nullptr, 0, nullptr), 0);
  EXPECT_EQ(MISCDownloadFw(serial, 0, nullptr, 0), 0);
  EXPECT_EQ(MISCEraseFw(serial), 0);
  EXPECT_EQ(MISCLeaveIspMode(serial), 0);
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(KindRulesTest, FirmwareExportsReport402ForAStaleHandle) {
  uint32_t result = 99;
  const struct {
    const char* name;
    // All entries take the result pointer so that they share one type; only the blank check uses
    // it.
    int32_t (*call)(uint32_t*);
  } calls[] = {
      {"EnterIspMode", [](uint32_t*) { return MISCEnterIspMode(stale, nullptr, 0, nullptr); }},
      {"DownloadFw", [](uint32_t*) { return MISCDownloadFw(stale, 0, nullptr, 0); }},
      {"EraseFw", [](uint32_t*) { return MISCEraseFw(stale); }},
      {"BlankCheckFw", [](uint32_t* r) { return MISCBlankCheckFw(stale, r); }},
      {"LeaveIspMode", [](uint32_t*) { return MISCLeaveIspMode(stale); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    // Boxes and last error are cleared in each round, so that an export cannot pass on the report
    // of the one before it.
    prompter.clear();
    TOVRELSetLastError(0, 0, nullptr, 0);
    EXPECT_EQ(c.call(&result), 0);
    EXPECT_EQ(PendingError(), 402u);
    EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 402));
    EXPECT_EQ(prompter.boxes().size(), 1u);
  }
  EXPECT_EQ(result, 99u);  // a stale handle leaves the result alone
}

TEST_F(KindRulesTest, FirmwareExportsPassTheChannelsResult) {
  // Type 1 is the one whose factory builds the firmware fake. "USB1" keeps its number, giving
  // handle 512 + 1 = 513.
  ASSERT_EQ(MISCUsbEnum(1), 2u);
  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), 513);
  uint32_t result = 99;
  EXPECT_EQ(MISCBlankCheckFw(513, &result), 7);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(MISCEnterIspMode(513, nullptr, 0, nullptr), 7);
  Script().failWithError = 402;
  MISCSetErrorMode(0);
  // The scripted failure wins over firmwareResult, which is still 7 at this point.
  EXPECT_EQ(MISCEraseFw(513), 0);
  EXPECT_EQ(PendingError(), 402u);
}

}  // namespace
}  // namespace brevix::comm::test
