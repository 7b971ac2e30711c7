// The receive range, the time-outs and the callback: the small requests of
// a parallel channel and the dispatch of driver events to the caller.
#include <cstring>

#include "comm/parallel/parallel_callback.h"
#include "comm/parallel/parallel_channel.h"
#include "comm/parallel/parallel_protocol.h"
#include "tests/comm/parallel/parallel_fixture.h"

namespace brevix::comm::test {
namespace {

// Checks the small requests on an open LPT1 and the way driver events reach the caller. Settings
// calls validate their values first, and only accepted ones appear in the driver's call list. For
// callbacks the test registers a routine, starts a polled transfer and lets the simulated driver
// complete it. On the NT family the driver then calls the library's dispatch, which fetches an
// event record and passes it to the routine named there; on other platforms the driver calls the
// registered routine itself.
class ParallelSettingsTest : public ParallelTest {
 protected:
  void SetUp() override {
    // The base must run first, because it closes all channels and would otherwise close the one
    // opened next.
    ParallelTest::SetUp();
    ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
    // Requests made while opening are dropped, so the tests see only their own.
    driver().ClearCalls();
  }
};

TEST_F(ParallelSettingsTest, SetRecRangeSendsRanges1To4AndRefusesTheRest) {
  struct Case {
    std::uint32_t range;
    std::int32_t result;
    bool sent;
  };
  // Only the low 16 bits of the range count: 0x10000 becomes 0 and is refused, while 0x10004
  // becomes 4 and is sent.
  const Case cases[] = {{5, 0, false}, {0, 0, false}, {0xFFFF, 0, false}, {0x10000, 0, false},
                        {4, 1, true},  {1, 1, true},  {0x10004, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    driver().ClearCalls();
    // Clears the error of the refused case before, so the check below speaks for this round alone.
    TOVRELSetLastError(0, 0, nullptr, 0);
    EXPECT_EQ(MISCSetRecRange(kLpt1, c.range), c.result);
    EXPECT_EQ(LastErrorId(), c.result == 0 ? ErrorId(kComm, 402) : 0u);
    const std::vector<sim::SimParallelCall> calls = driver().Calls();
    ASSERT_EQ(calls.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(calls[0].code, 0x00222FC8u);
      EXPECT_EQ(calls[0].inputSize, 6u);
      EXPECT_EQ(calls[0].port, 1u);
      EXPECT_EQ(calls[0].range, static_cast<std::uint16_t>(c.range));
    }
  }
}

TEST_F(ParallelSettingsTest, SetRecRangeGivesTheDriversVerdict) {
  EnableLog();
  // A request can fail in two ways, and both must give 0: here the driver completes the call with
  // a nonzero status, further down the call itself fails.
  driver().SetStatus(kApiSetReceiveRange, 7);
  EXPECT_EQ(MISCSetRecRange(kLpt1, 4), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 402));
  driver().SetStatus(kApiSetReceiveRange, 0);
  driver().FailCalls(kApiSetReceiveRange, true);
  EXPECT_EQ(MISCSetRecRange(kLpt1, 4), 0);
  driver().FailCalls(kApiSetReceiveRange, false);
  EXPECT_EQ(MISCSetRecRange(kLpt1, 4), 1);
  // Only the code line is the channel's; the verdicts are the export's.
  EXPECT_EQ(LogText(),
            "Driver API_Code = 1010, MISCSetRecRange fail"
            "Driver API_Code = 1010, MISCSetRecRange fail"
            "Driver API_Code = 1010, Pass!!!\r\n");
}

TEST_F(ParallelSettingsTest, SetCommTimeOutSendsBothValuesAndPassesTheReplyOn) {
  EnableLog();
  EXPECT_EQ(MISCSetCommTimeOut(kLpt1, 10, 20), 1);
  sim::SimParallelCall call = LastCall();
  EXPECT_EQ(call.code, 0x00222FC4u);
  EXPECT_EQ(call.inputSize, 12u);
  EXPECT_EQ(call.port, 1u);
  EXPECT_EQ(call.firstTimeout, 10u);
  EXPECT_EQ(call.secondTimeout, 20u);
  EXPECT_EQ(LastErrorId(), 0u);

  // The export logs the status word the channel copied into its reply.
  driver().SetStatus(kApiSetTimeouts, 0x2B);
  // The status set above, 0x2B, must turn up unchanged in the log, which shows that the reply made
  // its way back to the export.
  EXPECT_EQ(MISCSetCommTimeOut(kLpt1, 10, 20), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 402));
  EXPECT_NE(LogText().find("Driver API_Code = 1009, Error_Code = 0x2B\r\n"), std::string::npos)
      << LogText();
}

TEST_F(ParallelSettingsTest, SetCommTimeOutRefusesAZeroTimeOutWithoutTheDriver) {
  // Either value being zero is enough for a refusal. It reports the same 402 as a driver failure,
  // so only the empty call list tells the two apart.
  EXPECT_EQ(MISCSetCommTimeOut(kLpt1, 0, 20), 0);
  EXPECT_EQ(MISCSetCommTimeOut(kLpt1, 10, 0), 0);
  EXPECT_TRUE(driver().Calls().empty());
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 402));
}

// The caller's routine named by an event record.
struct SeenEvent {
  int calls = 0;
  ParallelEventRecord record{};
  const void* address = nullptr;
};
// Kept at file scope because the routine is a plain function that receives nothing but the record,
// and so has no other way to reach the test.
SeenEvent seen;

// Copies the record during the call, so that the test need not read through the pointer
// afterwards; the address is kept only for comparison. The answer 0x77 is distinctive so that it
// can be recognised when it comes back through the dispatch.
std::uint32_t OnEvent(void* record) {
  ++seen.calls;
  seen.address = record;
  std::memcpy(&seen.record, record, sizeof seen.record);
  return 0x77;
}

// Has the three-argument form in which a driver calls a routine directly. Its answer differs from
// that of OnEvent, so the result shows which of the two ran.
std::uint32_t OnDriverCall(std::uint32_t, std::uint32_t, std::uint32_t) { return 0x99; }

class ParallelCallbackTest : public ParallelSettingsTest {
 protected:
  void SetUp() override {
    ParallelSettingsTest::SetUp();
    // The record outlives each test, so counts from an earlier one must be cleared.
    seen = {};
  }
  // The cast changes only the pointer's type. The routine still has to be called with a single
  // record pointer.
  static MISCCallback Routine() { return reinterpret_cast<MISCCallback>(&OnEvent); }
};

TEST_F(ParallelCallbackTest, TheNtFamilyRegistersTheDispatchRoutine) {
  EXPECT_EQ(MISCSetCallback(kLpt1, Routine()), 1);
  EXPECT_EQ(LastCall().api, kApiRegisterCallback);
  EXPECT_EQ(LastCall().port, 1u);
  // The driver is given the library's dispatch and not the caller's routine, which travels with
  // each polled transfer instead. Passing null clears the registration to 0.
  EXPECT_EQ(driver().RegisteredRoutine(1),
            reinterpret_cast<std::uintptr_t>(&ParallelCallbackDispatch));
  EXPECT_EQ(MISCSetCallback(kLpt1, nullptr), 1);
  EXPECT_EQ(driver().RegisteredRoutine(1), 0u);

  driver().SetStatus(kApiRegisterCallback, 1);
  EXPECT_EQ(MISCSetCallback(kLpt1, Routine()), 0);
  EXPECT_EQ(LastErrorId(), 0u);  // nothing is reported
}

TEST_F(ParallelCallbackTest, OtherPlatformsRegisterTheCallersRoutine) {
  // The channel opened in SetUp uses the rig that is about to be replaced, so it has to be closed
  // before the switch.
  CChannelTable::Instance().CloseAllChannels();
  UseOtherPlatform();
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
  const auto routine = reinterpret_cast<MISCCallback>(&OnDriverCall);
  EXPECT_EQ(MISCSetCallback(kLpt1, routine), 1);
  EXPECT_EQ(driver().RegisteredRoutine(1), reinterpret_cast<std::uintptr_t>(routine));
  EXPECT_EQ(LastCall().code, 1011u);

  // The driver calls it directly; no event record is fetched.
  std::uint8_t buffer[4];
  // The transfer names OnEvent, yet completing it runs the registered OnDriverCall and gives 0x99,
  // so the routine of the transfer plays no part here.
  ASSERT_EQ(MISCPollReadComm(kLpt1, buffer, 4, 0, Routine(), 1, 1, 1), 1);
  EXPECT_EQ(driver().CompletePoll(1), 0x99u);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(ParallelCallbackTest, TheDispatchCallsTheRoutineOfTheEventRecord) {
  ASSERT_EQ(MISCSetCallback(kLpt1, Routine()), 1);
  std::uint8_t buffer[8] = {};
  ASSERT_EQ(MISCPollReadComm(kLpt1, buffer, sizeof buffer, 0, Routine(), 0x42, 10, 100), 1);
  // Five bytes for a buffer of eight leave the poll partly filled, so the record shows 5 done and
  // 3 remaining.
  const std::uint8_t data[5] = {9, 8, 7, 6, 5};
  driver().QueueIncoming(1, data);

  EXPECT_EQ(driver().CompletePoll(1), 0x77u);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.record.Value1, 0x42u);  // the simulated driver's tag, done, remaining
  EXPECT_EQ(seen.record.Value2, 5u);
  EXPECT_EQ(seen.record.Value3, 3u);
  EXPECT_EQ(seen.record.Routine, reinterpret_cast<std::uintptr_t>(&OnEvent));
  EXPECT_EQ(std::memcmp(buffer, data, sizeof data), 0);

  const sim::SimParallelCall fetch = LastCall();
  EXPECT_EQ(fetch.code, 0x00222FD4u);
  EXPECT_EQ(fetch.port, 1u);
  EXPECT_EQ(fetch.length, sizeof(ParallelEventRecord));
  // The fetch was given the same address that the routine received, so the routine sees the record
  // the driver filled in and not a copy.
  EXPECT_EQ(fetch.buffer, Address(seen.address));
}

TEST_F(ParallelCallbackTest, TheDispatchAnswers0WithoutARoutineToCall) {
  ASSERT_EQ(MISCSetCallback(kLpt1, Routine()), 1);
  std::uint8_t buffer[2];

  // A transfer without a routine of its own.
  ASSERT_EQ(MISCPollWriteComm(kLpt1, buffer, 2, 0, nullptr, 1, 1, 1), 1);
  EXPECT_EQ(driver().CompletePoll(1), 0u);
  // The dispatch cannot know that there is no routine until it has the record, so one fetch takes
  // place even here.
  EXPECT_EQ(CallsOf(kApiFetchEvent).size(), 1u);

  // A fetch that fails.
  driver().SetStatus(kApiFetchEvent, 3);
  ASSERT_EQ(MISCPollWriteComm(kLpt1, buffer, 2, 0, Routine(), 1, 1, 1), 1);
  EXPECT_EQ(driver().CompletePoll(1), 0u);
  EXPECT_EQ(seen.calls, 0);

  // Ports without an open channel, or none at all: nothing is fetched.
  driver().ClearCalls();
  // The values cover both sides of the valid range: 0 and 4 lie just outside it, 2 and 3 are real
  // ports with no channel open, and 0xFFFFFFFF is the largest number that can be passed.
  for (std::uint32_t port : {0u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ParallelCallbackDispatch(0, port, 0), 0u) << port;
  }
  EXPECT_TRUE(driver().Calls().empty());
}

}  // namespace
}  // namespace brevix::comm::test
