// Polled transfers of the USB ICE channel: the poll thread, its callback,
// and the claim that stops it. The test drives the poll thread's pauses
// on the virtual clock, one interval at a time.
#include <gmock/gmock.h>

#include "comm/ice/usb_ice.h"
#include "devices/sim/usb/sim_usb_ice_device.h"
#include "tests/comm/ice/ice_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Pause between attempts in virtual milliseconds. NextAttempt advances by exactly this much, so
// one call ends one pause.
constexpr std::uint32_t kInterval = 10;

class IcePollTest : public SimDeviceTest {
 protected:
  // No ClockPump runs in these tests. It would advance the clock on its own, and the number of
  // attempts could no longer be counted.
  void SetUp() override {
    SimDeviceTest::SetUp();
    OpenAs(kUsbTypeIce, ice);
    ice->ClearEvents();
  }

  // Lets the poll thread's current pause end; it then makes one attempt.
  void NextAttempt() {
    // The thread must be parked before the clock moves. A pause that began after the advance would
    // count from the new time and not end.
    ASSERT_TRUE(clock.waitForParked(1)) << "the poll thread is not waiting";
    clock.advance(kInterval);
  }
  // Waits until the poll thread has made its attempt and pauses again.
  void AwaitPause() { ASSERT_TRUE(clock.waitForParked(1)); }

  // Null when the table has no such channel or one of another type. It is looked up afresh on each
  // use, because an enumeration destroys the channel and would leave a kept pointer dangling.
  CUsbIceComm* Channel() {
    return dynamic_cast<CUsbIceComm*>(CChannelTable::Instance().FindChannel(kUsb0));
  }

  std::shared_ptr<sim::SimUsbIceDevice> ice = std::make_shared<sim::SimUsbIceDevice>();
  // The 0xEE filler shows whether a poll wrote anything. The poll thread writes here after the
  // starting call has returned, so the buffer has to outlive the poll; TearDown closes the
  // channels before members are destroyed.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64, 0xEE);
};

TEST_F(IcePollTest, ReadWithoutDataPollsUntilTheTimeOutAndMakesNoCallback) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 50), 1);
  // Attempts fall at 10, 20, 30, 40, 50 and 60 ms. At 50 the limit is reached but not passed, so a
  // sixth one follows.
  for (int attempt = 0; attempt < 6; ++attempt) NextAttempt();
  // 60 ms have passed after the sixth attempt: beyond the 50 allowed.
  ASSERT_TRUE(Channel()->PollContext().WaitIdle());
  // Each attempt announces the full 64 bytes again.
  EXPECT_EQ(ice->AnnouncedReads(), std::vector<std::uint32_t>(6, 64u));
  EXPECT_THAT(PollRecorder::Instance().Results(), IsEmpty());
}

TEST_F(IcePollTest, ReadCompletesWhenDataArrives) {
  ASSERT_EQ(MISCPollReadComm(kUsb0, buffer.data(), 64, 99, PollRecorder::Callback(), 0x12345,
                             kInterval, 1000),
            1);
  NextAttempt();
  NextAttempt();
  // Makes sure the second attempt is over before data is set. Otherwise that attempt could take
  // the data, and the count at the end would be 2 instead of 3.
  AwaitPause();
  const std::vector<std::uint8_t> data = Pattern(9, 0x30);
  ice->SetReadyData(data);
  NextAttempt();

  // The callback comes from the poll thread, so the test waits for its record in real time before
  // reading the result.
  ASSERT_TRUE(PollRecorder::Instance().WaitFor(1));
  const MISCUsbPollResult result = PollRecorder::Instance().Results().front();
  EXPECT_EQ(result.tag, 0x2345);  // 16 bits of it
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.transferred, 9u);
  // 64 bytes were asked for and 9 came, yet remaining is 0 and not 55: a short read counts as
  // complete.
  EXPECT_EQ(result.remaining, 0u);
  EXPECT_EQ(result.callback, PollRecorder::Callback());
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 9),
              ElementsAreArray(data));
  EXPECT_EQ(ice->AnnouncedReads().size(), 3u);
}

TEST_F(IcePollTest, WriteThatSucceedsAtOnceCallsBack) {
  const std::uint8_t data[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(MISCPollWriteComm(kUsb0, const_cast<std::uint8_t*>(data), 5, 0,
                              PollRecorder::Callback(), 7, kInterval, 100),
            1);
  NextAttempt();
  ASSERT_TRUE(PollRecorder::Instance().WaitFor(1));
  const MISCUsbPollResult result = PollRecorder::Instance().Results().front();
  EXPECT_EQ(result.tag, 7);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.transferred, 5u);
  EXPECT_EQ(result.remaining, 0u);
  // The odd write goes out as six bytes with a zero at the end, while transferred still counts the
  // caller's five.
  EXPECT_THAT(ice->Written(), ElementsAre(ElementsAre(9, 8, 7, 6, 5, 0)));
}

TEST_F(IcePollTest, WriteThatNeverGetsReadyEndsWithoutCallback) {
  ice->SetWriteStatus(1);
  std::uint8_t data[4] = {};
  ASSERT_EQ(MISCPollWriteComm(kUsb0, data, 4, 0, PollRecorder::Callback(), 7, kInterval, 25), 1);
  // Attempts at 10, 20 and 30 ms; the third is past the limit of 25 and ends the poll.
  for (int attempt = 0; attempt < 3; ++attempt) NextAttempt();
  ASSERT_TRUE(Channel()->PollContext().WaitIdle());
  EXPECT_EQ(ice->AnnouncedWrites().size(), 3u);
  // The length was announced three times, but no data follows while the device answers that it is
  // not ready.
  EXPECT_THAT(Bulk(ice->Events(), SimUsbEvent::Kind::bulkOut), IsEmpty());
  EXPECT_THAT(PollRecorder::Instance().Results(), IsEmpty());
}

TEST_F(IcePollTest, EraseDuringAPollStopsItFirst) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      1);
  NextAttempt();
  NextAttempt();
  AwaitPause();
  // Data the poll would take if it made another attempt.
  ice->SetReadyData(Pattern(4));

  // Nobody advances the clock during this call, so stopping the poll cannot depend on its pause
  // running out.
  EXPECT_EQ(MISCEraseFw(kUsb0), 1);
  // Two reads, then the erase. A third 0x01 would mean the poll made another attempt after it was
  // told to stop.
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x01, 0x01, 0x13));
  EXPECT_THAT(PollRecorder::Instance().Results(), IsEmpty());
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(IcePollTest, ClaimRightAfterTheStartStillStopsThePoll) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      1);
  // The poll thread may not have run a single step yet.
  EXPECT_EQ(MISCEraseFw(kUsb0), 1);
  EXPECT_TRUE(Channel()->PollContext().WaitIdle());
  // The request is still set once the poll is idle, so a thread that gets going late also finds it
  // and ends without an attempt.
  EXPECT_EQ(Channel()->PollContext().GetStopRequested(), 1u);
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x13));
}

TEST_F(IcePollTest, ANewPollReplacesTheRunningOne) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      1);
  NextAttempt();
  AwaitPause();
  const std::uint8_t data[2] = {1, 2};
  // Starting the write while the read is parked ends the read. The single NextAttempt below
  // therefore serves the write, and the count of announced reads stays at 1.
  ASSERT_EQ(MISCPollWriteComm(kUsb0, const_cast<std::uint8_t*>(data), 2, 0,
                              PollRecorder::Callback(), 2, kInterval, 1000),
            1);
  NextAttempt();
  ASSERT_TRUE(PollRecorder::Instance().WaitFor(1));
  ASSERT_TRUE(Channel()->PollContext().WaitIdle());
  EXPECT_EQ(PollRecorder::Instance().Results().size(), 1u);
  EXPECT_EQ(PollRecorder::Instance().Results().front().tag, 2);
  EXPECT_EQ(ice->AnnouncedReads().size(), 1u);
}

TEST_F(IcePollTest, CloseDuringAPollStopsItBeforeTheStopRequest) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      1);
  NextAttempt();
  AwaitPause();
  ice->SetReadyData(Pattern(4));
  EXPECT_EQ(MISCCloseComm(kUsb0), 1);
  // One read, then the stop request 0x00 as the last thing sent. Data was ready, so a poll still
  // alive would have added another 0x01.
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x01, 0x00));
  EXPECT_THAT(PollRecorder::Instance().Results(), IsEmpty());
}

TEST_F(IcePollTest, EnumerationDuringAPollEndsIt) {
  ASSERT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      1);
  // Only waits for the first pause and does not end it, so no read request can appear among the
  // codes checked below.
  AwaitPause();
  // Destroys the channel while its poll thread waits.
  EXPECT_EQ(MISCUsbEnum(kUsbTypeIce), 1u);
  EXPECT_THAT(ice->RequestCodes(), ElementsAre(0x00));
  EXPECT_THAT(PollRecorder::Instance().Results(), IsEmpty());
}

TEST_F(IcePollTest, PollOnAClosedChannelIsNotStarted) {
  ASSERT_EQ(MISCTerminate(kUsb0), 1);
  // The object is closed directly, and the handle is then used again to show that both poll calls
  // refuse it, the read with error 401 and the write with 402.
  CChannelTable::Instance().FindChannel(kUsb0)->Close();
  EXPECT_EQ(
      MISCPollReadComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      0);
  EXPECT_EQ(LastErrorId(), ErrorId(401));
  EXPECT_EQ(
      MISCPollWriteComm(kUsb0, buffer.data(), 64, 0, PollRecorder::Callback(), 1, kInterval, 1000),
      0);
  EXPECT_EQ(LastErrorId(), ErrorId(402));
}

// A callback that starts the next poll of its channel, once. It records
// its call last, so a test that sees the record sees the whole callback.
std::atomic<std::int32_t> chainedStart{-1};

void StartNextPoll(const MISCUsbPollResult* result) {
  // Only the first poll's tag starts another one; the second arrives with tag 2, which ends the
  // chain.
  if (result->tag == 1) {
    // Static because the new poll sends these bytes after this callback has returned.
    static std::uint8_t next[2] = {3, 4};
    chainedStart = MISCPollWriteComm(
        kUsb0, next, 2, 0, reinterpret_cast<MISCCallback>(&StartNextPoll), 2, kInterval, 1000);
  }
  PollRecorder::Record(result);
}

TEST_F(IcePollTest, CallbackMayStartTheNextPoll) {
  // The variable outlives a single test run, so a repeated run would otherwise start with the last
  // answer.
  chainedStart = -1;
  std::uint8_t first[2] = {1, 2};
  ASSERT_EQ(MISCPollWriteComm(kUsb0, first, 2, 0, reinterpret_cast<MISCCallback>(&StartNextPoll), 1,
                              kInterval, 1000),
            1);
  NextAttempt();
  // The record is made after the second poll was started, so the next advance is sure to meet that
  // poll's pause.
  ASSERT_TRUE(PollRecorder::Instance().WaitFor(1));
  NextAttempt();
  ASSERT_TRUE(PollRecorder::Instance().WaitFor(2));
  EXPECT_EQ(chainedStart, 1);
  EXPECT_EQ(PollRecorder::Instance().Results()[1].tag, 2);
  EXPECT_THAT(ice->Written(), ElementsAre(ElementsAre(1, 2), ElementsAre(3, 4)));
}

}  // namespace
}  // namespace brevix::comm::test
