// The channel exports on the common frame: results, the pending error, the
// message-box rule and the Comm.log lines.
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "comm/misc_comm_api.h"
#include "comm/core/string_table.h"
#include "tests/comm/core/comm_fixture.h"

namespace brevix::comm::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class ExportsTest : public CommTest {
 protected:
  std::size_t Boxes() const { return prompter.boxes().size(); }
};

TEST_F(ExportsTest, AShortNameReports306WithTheName) {
  EnableLog();
  EXPECT_EQ(MISCOpenComm("CO", 0, 0), -1);
  EXPECT_EQ(PendingError(), 306u);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 306));
  EXPECT_EQ(LastErrorText(), "Unsupported communication channel : CO!");
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Unsupported communication channel : CO!");
  EXPECT_EQ(LogText(), "Open port fail!, Error = 306 :\n");
}

TEST_F(ExportsTest, ANullNameIsRefusedLikeAShortOne) {
  EXPECT_EQ(MISCOpenComm(nullptr, 0, 0), -1);
  EXPECT_EQ(PendingError(), 306u);
}

TEST_F(ExportsTest, AnUnknownPrefixFailsSilentlyAndLogsThePassLine) {
  EnableLog();
  EXPECT_EQ(MISCOpenComm("XYZ1", 0, 0), -1);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LogText(), "Open port pass!\n");
}

TEST_F(ExportsTest, AChannelsOwnOpenFailureIsShownAndLogged) {
  EnableLog();
  Script().failOpen = true;
  Script().openError = kMsgOpenUsbFail;
  ASSERT_EQ(MISCUsbEnum(1), 2u);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), -1);
  EXPECT_EQ(LastErrorText(), "Open USB1 fail!");
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(LogText(), "Open port fail!, Error = 406 :\n");
}

TEST_F(ExportsTest, ErrorModeZeroSuppressesBoxesAndReturnsThePreviousMode) {
  const uint32_t before = MISCSetErrorMode(0);
  EXPECT_EQ(before, 0xFFFFFFFFu);  // the fixture's load-time value
  EXPECT_EQ(MISCOpenComm("CO", 0, 0), -1);
  EXPECT_EQ(MISCSetErrorMode(2), 0u);  // bit 0 clear: still no boxes
  EXPECT_EQ(MISCOpenComm("AB", 0, 0), -1);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LastErrorText(), "Unsupported communication channel : AB!");
  EXPECT_EQ(MISCSetErrorMode(1), 2u);
  EXPECT_EQ(MISCOpenComm("AB", 0, 0), -1);
  EXPECT_EQ(Boxes(), 1u);
}

TEST_F(ExportsTest, CloseLogsSuccessOrFailure) {
  EnableLog();
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  EXPECT_EQ(MISCCloseComm(0), 1);
  EXPECT_EQ(MISCCloseComm(0), 0);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LogText(),
            "Open port pass!\n"
            "[ICE] Close ICE Success!!!\r\n"
            "[ICE] Close ICE Fail!!!\r\n");
}

struct DumpCase {
  const char* name;
  uint32_t length;
  std::string expected;
};

void PrintTo(const DumpCase& c, std::ostream* out) { *out << c.name; }

class ReadDumpTest : public ExportsTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(ReadDumpTest, AReadIsLoggedAsHeaderAndBytes) {
  const DumpCase& c = GetParam();
  Script().readData.resize(c.length);
  std::iota(Script().readData.begin(), Script().readData.end(), uint8_t{0xA0});
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  EnableLog();
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(MISCReadComm(0, buffer.data(), static_cast<uint32_t>(buffer.size())), c.length);
  EXPECT_EQ(LogText(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadDumpTest,
    ::testing::Values(
        DumpCase{"Nothing", 0, "[ICE] Read Error!!!\r\n"},
        DumpCase{"OneByte", 1, "[ICE] Read 1 Bytes:\r\n A0\r\n"},
        DumpCase{"Nineteen", 19,
                 "[ICE] Read 19 Bytes:\r\n A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF B0 B1 "
                 "B2\r\n"},
        DumpCase{"Twenty", 20,
                 "[ICE] Read 20 Bytes:\r\n A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE ... AF B0 "
                 "B1 B2 B3\r\n"},
        DumpCase{"TwentyFive", 25,
                 "[ICE] Read 25 Bytes:\r\n A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE ... B4 B5 "
                 "B6 B7 B8\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportsTest, AWriteIsLoggedWithTheWriteHeader) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  EnableLog();
  const uint8_t data[3] = {0x01, 0xFE, 0x7F};
  EXPECT_EQ(MISCWriteComm(0, data, 3, 0), 3u);
  Script().failWithError = kMsgWriteError;
  MISCSetErrorMode(0);
  EXPECT_EQ(MISCWriteComm(0, data, 3, 0), 0u);
  EXPECT_EQ(LogText(), "[ICE] Write 3 Bytes:\r\n 01 FE 7F\r\n[ICE] Write Error!!!\r\n");
}

TEST_F(ExportsTest, AStaleHandleReadsNothingAndLogsTheError) {
  EnableLog();
  uint8_t buffer[4];
  EXPECT_EQ(MISCReadComm(77, buffer, 4), 0u);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LogText(), "[ICE] Read Error!!!\r\n");
}

TEST_F(ExportsTest, DevIoCtrlLogsWhatItReturnedAndKeepsTheChannelsResult) {
  Script().readData = {0x10, 0x20};
  ASSERT_EQ(MISCUsbEnum(3), 2u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), 512);
  EnableLog();
  uint8_t out[8] = {};
  uint32_t returned = 99;
  EXPECT_EQ(MISCDevIoCtrl(512, 0x222040, nullptr, 0, out, sizeof out, &returned, nullptr), 1);
  EXPECT_EQ(returned, 2u);
  returned = 0;  // a stale handle leaves the count alone; the log reads it
  EXPECT_EQ(MISCDevIoCtrl(999, 0x222040, nullptr, 0, out, sizeof out, &returned, nullptr), 0);
  EXPECT_EQ(LogText(), "[ICE] Read 2 Bytes:\r\n 10 20\r\nMISCDevIoCtrl Error!!!\r\n");
}

TEST_F(ExportsTest, ADumpNeverReadsPastTheCallersBuffer) {
  // A channel that claims more bytes than the buffer holds.
  struct Boastful final : FakeChannel {
    Boastful() : FakeChannel("COM") {}
    uint32_t Read(void* buffer, uint32_t length) override {
      std::memset(buffer, 0x55, length);
      return length + 100;
    }
  };
  const ChannelFactory previous =
      SetChannelFactory(ChannelKind::serial, []() -> CMiscComm* { return new Boastful; });
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  EnableLog();
  uint8_t buffer[2];
  EXPECT_EQ(MISCReadComm(0, buffer, 2), 102u);
  EXPECT_EQ(LogText(), "[ICE] Read 102 Bytes:\r\n 55 55\r\n");
  SetChannelFactory(ChannelKind::serial, previous);
}

TEST_F(ExportsTest, AFailedTransferShowsTheChannelsMessageOnce) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  Script().failWithError = kMsgReadError;
  uint8_t buffer[4];
  EXPECT_EQ(MISCReadComm(0, buffer, 4), 0u);
  EXPECT_EQ(PendingError(), 401u);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 401));
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Communication : read error !");
  EXPECT_EQ(prompter.boxes()[0].style & 0xF, 0u);  // a plain OK box

  Script().failWithError = 0;
  EXPECT_EQ(MISCReadComm(0, buffer, 4), 0u);  // empty, but no failure
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_EQ(Boxes(), 1u);
}

TEST_F(ExportsTest, TerminateAnswersZeroWhenAnErrorWasReported) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  MISCSetErrorMode(0);
  Script().terminateResult = 1;
  EXPECT_EQ(MISCTerminate(0), 1);
  Script().failWithError = kMsgTerminateError;
  EXPECT_EQ(MISCTerminate(0), 0);
  EXPECT_EQ(LastErrorText(), "Communication : terminate connection error!");
  EXPECT_EQ(MISCTerminate(42), 0);
}

TEST_F(ExportsTest, SetRecRangeReports402ForZeroAndForStaleHandles) {
  ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), 256);
  MISCSetErrorMode(0);
  EnableLog();
  EXPECT_EQ(MISCSetRecRange(256, 2), 1);
  EXPECT_EQ(PendingError(), 0u);
  Script().recRangeResult = 0;
  EXPECT_EQ(MISCSetRecRange(256, 2), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 402));
  TOVRELSetLastError(0, 0, nullptr, 0);
  EXPECT_EQ(MISCSetRecRange(300, 2), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D43, 402));
  EXPECT_EQ(LogText(), "Pass!!!\r\nMISCSetRecRange failMISCSetRecRange fail");
}

std::vector<uintptr_t> seenPollArguments;

TEST_F(ExportsTest, PollsPassTheirArgumentsAndReturnTheChannelsAnswer) {
  struct Recorder final : FakeChannel {
    Recorder() : FakeChannel("COM") {}
    int32_t PollRead(void* buffer, uint32_t length, uint32_t param, MISCCallback callback,
                     uint32_t tag, uint32_t interval, uint32_t timeout) override {
      seenPollArguments = {reinterpret_cast<uintptr_t>(buffer), length, param,
              reinterpret_cast<uintptr_t>(callback), tag, interval, timeout};
      return 1;
    }
  };
  const ChannelFactory previous =
      SetChannelFactory(ChannelKind::serial, []() -> CMiscComm* { return new Recorder; });
  ASSERT_EQ(MISCOpenComm("COM2", 0, 0), 1);
  uint8_t buffer[16];
  const auto callback = reinterpret_cast<MISCCallback>(&MISCDelay);
  EXPECT_EQ(MISCPollReadComm(1, buffer, 16, 10, callback, 0xBEEF, 3, 5), 1);
  EXPECT_THAT(seenPollArguments,
              ElementsAre(reinterpret_cast<uintptr_t>(buffer), 16u, 10u,
                          reinterpret_cast<uintptr_t>(callback), 0xBEEFu, 3u, 5u));
  EXPECT_EQ(MISCPollWriteComm(1, buffer, 16, 10, callback, 1, 3, 5), 0);  // base: 0
  EXPECT_EQ(MISCPollReadComm(2, buffer, 16, 10, callback, 1, 3, 5), 0);   // stale
  SetChannelFactory(ChannelKind::serial, previous);
}

TEST_F(ExportsTest, HandleQueriesAnswerMinusOneOrZeroForStaleHandles) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  EXPECT_EQ(MISCGetDevIfWinHandle(0), 0x1234);
  EXPECT_EQ(MISCGetDevIfWinHandle(1), -1);
  uint32_t parent = 7;
  EXPECT_EQ(MISCUsbGetParentDevInst(0, 1, &parent), 0);  // the base answers 0
  EXPECT_EQ(MISCUsbGetParentDevInst(1, 1, &parent), 0);
  EXPECT_EQ(parent, 7u);
}

TEST_F(ExportsTest, UsbEnumClosesEveryChannelAndMakesItsHandleStale) {
  ASSERT_EQ(MISCOpenComm("COM1", 0, 0), 0);
  FakeRegistrations::usbDevices = 3;
  EXPECT_EQ(MISCUsbEnum(4), 3u);
  EXPECT_EQ(Calls().live, 0);
  EXPECT_EQ(MISCCloseComm(0), 0);
  EXPECT_EQ(MISCOpenComm("USB2", 0, 0), 514);
  EXPECT_EQ(MISCOpenComm("COM1", 0, 0), 0);
}

TEST_F(ExportsTest, UsbEnumTakesTheLowSixteenBitsOfTheType) {
  struct Case {
    uint32_t usbType;
    const char* counted;
    uint32_t found;
  };
  for (const Case& c : {Case{0x10001, "Count USB type 1", 2}, Case{0xFFFF0003, "Count USB type 3", 2},
                        Case{0x10000, "Count USB type 0", 0}}) {
    SCOPED_TRACE(c.usbType);
    Calls().calls.clear();
    EXPECT_EQ(MISCUsbEnum(c.usbType), c.found);
    EXPECT_THAT(Calls().calls, Contains(c.counted));
  }
}

TEST_F(ExportsTest, GetSPInfoJoinsTheProbesOfBothKinds) {
  const PortProbe serial = SetPortProbe(ChannelKind::serial, [] { return uint16_t{0x0005}; });
  const PortProbe parallel = SetPortProbe(ChannelKind::parallel, [] { return uint16_t{0xFFFA}; });
  EXPECT_EQ(MISCGetSPInfo(), 0x00020005u);  // LPT2 only: LPT4 and above do not exist
  SetPortProbe(ChannelKind::serial, serial);
  SetPortProbe(ChannelKind::parallel, parallel);
}

TEST_F(ExportsTest, DestroyCommWndAnswersZeroWithoutAWindow) {
  LibraryState().notifyWindow = nullptr;
  EXPECT_EQ(MISCDestroyCommWnd(), 0);
  LibraryState().notifyWindow = reinterpret_cast<platform::WindowHandle>(0x1000);  // not a window
  EXPECT_EQ(MISCDestroyCommWnd(), 0);
  EXPECT_EQ(LibraryState().notifyWindow.load(), nullptr);
}

TEST_F(ExportsTest, DestroyCommWndDestroysTheNotificationWindow) {
  platform::WindowHandle window = platform::createWindow(
      [](platform::WindowHandle, uint32_t, platform::WPARAM, platform::LPARAM) {
        return platform::LRESULT{0};
      });
  ASSERT_TRUE(platform::isWindow(window));
  LibraryState().notifyWindow = window;
  EXPECT_EQ(MISCDestroyCommWnd(), 1);
  EXPECT_FALSE(platform::isWindow(window));
  EXPECT_EQ(LibraryState().notifyWindow.load(), nullptr);
}

}  // namespace
}  // namespace brevix::comm::test
