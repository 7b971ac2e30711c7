// Transfers on an open parallel channel: what each request carries to the
// driver, what comes back, and what is reported and logged.
#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "comm/parallel/parallel_channel.h"
#include "comm/parallel/parallel_protocol.h"
#include "tests/comm/parallel/parallel_fixture.h"

namespace brevix::comm::test {
namespace {

// Follows transfers from the exported calls to the simulated driver and back. Each test prepares
// the driver with queued data, a write capacity or a status, makes the call, and then compares the
// recorded request, the returned count, the last error and, where enabled, the log. Plain reads
// and writes return a byte count, while polled and next requests only start work that stays
// pending in the driver until it is completed or terminated.
class ParallelTransferTest : public ParallelTest {
 protected:
  void SetUp() override {
    ParallelTest::SetUp();
    ASSERT_EQ(MISCOpenComm("LPT1", 0, 0), kLpt1);
    // The requests of the open itself are dropped, so the call list starts with the test's own.
    driver().ClearCalls();
  }

  static std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    // Neighbouring bytes differ, 1, 2, 3 and so on, so shifted or truncated data fails the
    // comparison. After 255 the values wrap to 0.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
  }
};

TEST(ParallelProtocolTest, EachApiTravelsUnderItsControlCode) {
  // The codes rise by 4 for each API number, because in a Windows control code the function number
  // starts at bit 2. API 1010 is nine steps after 1001: 0x00222FA4 + 9 * 4 = 0x00222FC8.
  const std::pair<std::uint32_t, std::uint32_t> table[] = {
      {1001, 0x00222FA4}, {1002, 0x00222FA8}, {1003, 0x00222FAC}, {1004, 0x00222FB0},
      {1005, 0x00222FB4}, {1006, 0x00222FB8}, {1007, 0x00222FBC}, {1008, 0x00222FC0},
      {1009, 0x00222FC4}, {1010, 0x00222FC8}, {1011, 0x00222FCC}, {1012, 0x00222FD0},
      {1013, 0x00222FD4},
  };
  for (const auto& [api, ntCode] : table) {
    SCOPED_TRACE(api);
    EXPECT_EQ(ParallelControlCode(api, true), ntCode);
    // Other platforms use the API number itself as the code.
    EXPECT_EQ(ParallelControlCode(api, false), api);
  }
}

TEST(ParallelProtocolTest, DriverPathsFollowModeAndFamily) {
  EXPECT_EQ(ParallelDriverPath(DriverKindOfMode(""), true), "\\\\.\\IEEE1284.SYS");
  // An unknown mode gets the standard driver, just like an empty one, and the family changes only
  // the extension.
  EXPECT_EQ(ParallelDriverPath(DriverKindOfMode("XYZ"), false), "\\\\.\\IEEE1284.VXD");
  EXPECT_EQ(ParallelDriverPath(DriverKindOfMode("ECP"), true), "\\\\.\\ECP1284.SYS");
  EXPECT_EQ(ParallelDriverPath(DriverKindOfMode("ROM"), false), "\\\\.\\ENUMROM.VXD");
}

TEST_F(ParallelTransferTest, ALoggedReadOf100BytesLogsCodePassAndCounts) {
  EnableLog();
  const std::vector<std::uint8_t> data = Pattern(100);
  driver().QueueIncoming(1, data);
  std::uint8_t buffer[100] = {};
  EXPECT_EQ(MISCReadComm(kLpt1, buffer, sizeof buffer), 100u);
  EXPECT_EQ(std::memcmp(buffer, data.data(), sizeof buffer), 0);
  EXPECT_EQ(LastErrorId(), 0u);

  const std::string log = LogText();
  // The first line ends in a carriage return and line feed, the second in a line feed alone. The
  // search needs both exactly as written, and LogText reads the file in binary mode to preserve
  // them.
  EXPECT_NE(log.find("Driver API_Code = 1004, Pass!!!\r\n"
                     "BufferSize = 100, Read = 100, Remain = 0\n"),
            std::string::npos)
      << log;

  const sim::SimParallelCall call = LastCall();
  EXPECT_EQ(call.code, 0x00222FB0u);
  EXPECT_EQ(call.port, 1u);
  EXPECT_EQ(call.length, 100u);
  // A plain read starts with a remaining count of 0, whereas a write starts with its full length.
  EXPECT_EQ(call.remain, 0u);
  EXPECT_EQ(call.done, 0u);
  EXPECT_EQ(call.buffer, Address(buffer));
  // Plain transfers carry the fixed tag 0xFFFF; only polled and next requests take a tag from the
  // caller.
  EXPECT_EQ(call.tag, 0xFFFFu);
  EXPECT_EQ(call.callback, 0u);
  EXPECT_EQ(call.option, 0u);
  EXPECT_EQ(call.outputSize, sizeof(ParallelReply));
}

TEST_F(ParallelTransferTest, AShortReadIsNoErrorAndLogsWhatRemains) {
  EnableLog();
  driver().QueueIncoming(1, Pattern(40));
  std::uint8_t buffer[100];
  // The count must be taken from the result, since 40 of 100 bytes raises no error. The log gives
  // the difference, 100 - 40 = 60, as remaining.
  EXPECT_EQ(MISCReadComm(kLpt1, buffer, sizeof buffer), 40u);
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_NE(LogText().find("BufferSize = 100, Read = 40, Remain = 60\n"), std::string::npos);
}

TEST_F(ParallelTransferTest, AFailedReadReports401AndLogsTheStatus) {
  EnableLog();
  // Any nonzero status makes the read return 0, and the failure shows in three places: the last
  // error, the message box and the log.
  driver().SetStatus(kApiRead, 0x1F);
  std::uint8_t buffer[10];
  EXPECT_EQ(MISCReadComm(kLpt1, buffer, sizeof buffer), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 401));
  EXPECT_EQ(LastErrorText(), "Communication : read error !");
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Communication : read error !");
  EXPECT_NE(LogText().find("Driver API_Code = 1004, Error_Code = 0x1F\r\n"), std::string::npos)
      << LogText();
}

TEST_F(ParallelTransferTest, AShortWriteReports402AndReturnsTheShorterCount) {
  // The driver takes 6 of the 10 bytes. Unlike a short read this counts as an error, yet the count
  // still tells the caller how much went out.
  driver().SetWriteCapacity(1, 6);
  const std::vector<std::uint8_t> data = Pattern(10);
  EXPECT_EQ(MISCWriteComm(kLpt1, data.data(), 10, 0x12345), 6u);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 402));
  EXPECT_EQ(LastErrorText(), "Communication : write error !");
  EXPECT_EQ(driver().Written(1), std::vector<std::uint8_t>(data.begin(), data.begin() + 6));

  const sim::SimParallelCall call = LastCall();
  EXPECT_EQ(call.api, kApiWrite);
  EXPECT_EQ(call.length, 10u);
  EXPECT_EQ(call.remain, 10u);
  // The option is cut to 16 bits on its way to the driver, so 0x12345 arrives as 0x2345.
  EXPECT_EQ(call.option, 0x2345u);
  EXPECT_EQ(call.tag, 0xFFFFu);
  EXPECT_EQ(call.buffer, Address(data.data()));
}

TEST_F(ParallelTransferTest, AFullWriteReportsNothing) {
  const std::vector<std::uint8_t> data = Pattern(32);
  EXPECT_EQ(MISCWriteComm(kLpt1, data.data(), 32, 0), 32u);
  EXPECT_EQ(LastErrorId(), 0u);
  EXPECT_EQ(driver().Written(1), data);
}

// Serves only as a recognisable address in the request. It is not run, since the test using it
// completes no transfer.
std::uint32_t NoRoutine(void*) { return 0; }

TEST_F(ParallelTransferTest, PolledAndNextRequestsCarryEveryField) {
  using Start = std::int32_t (*)(std::int32_t, void*, std::uint32_t, MISCCallback);
  struct Case {
    const char* name;
    std::uint32_t api;
    Start start;
    // True where the request starts with its whole length as remaining. Of the four, only the poll
    // read starts at 0.
    bool remainIsLength;
    std::uint32_t failure;
  };
  const Case cases[] = {
      {"poll read", kApiPollRead,
       [](std::int32_t h, void* b, std::uint32_t n, MISCCallback c) {
         return MISCPollReadComm(h, b, n, 0xA5A5, c, 0x12345, 15, 3000);
       },
       false, 401},
      {"poll write", kApiPollWrite,
       [](std::int32_t h, void* b, std::uint32_t n, MISCCallback c) {
         return MISCPollWriteComm(h, b, n, 0xA5A5, c, 0x12345, 15, 3000);
       },
       true, 402},
      {"next write", kApiNextWrite,
       [](std::int32_t h, void* b, std::uint32_t n, MISCCallback c) {
         return MISCNextWriteComm(h, n, b, 0xA5A5, c, 0x12345, 15, 3000);
       },
       true, 402},
      {"next read", kApiNextRead,
       [](std::int32_t h, void* b, std::uint32_t n, MISCCallback c) {
         return MISCNextReadComm(h, n, b, 0xA5A5, c, 0x12345, 15, 3000);
       },
       true, 401},
  };
  const auto routine = reinterpret_cast<MISCCallback>(&NoRoutine);
  std::uint8_t buffer[24] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.start(kLpt1, buffer, sizeof buffer, routine), 1);
    EXPECT_EQ(LastErrorId(), 0u);
    const sim::SimParallelCall call = LastCall();
    EXPECT_EQ(call.api, c.api);
    EXPECT_EQ(call.port, 1u);
    EXPECT_EQ(call.length, 24u);
    EXPECT_EQ(call.remain, c.remainIsLength ? 24u : 0u);
    EXPECT_EQ(call.done, 0u);
    EXPECT_EQ(call.param, 0xA5A5u);
    EXPECT_EQ(call.buffer, Address(buffer));
    EXPECT_EQ(call.callback, reinterpret_cast<std::uintptr_t>(routine));
    // The tag is limited to 16 bits, so 0x12345 arrives as 0x2345, while the interval and time-out
    // pass unchanged.
    EXPECT_EQ(call.tag, 0x2345u);
    EXPECT_EQ(call.interval, 15u);
    EXPECT_EQ(call.timeout, 3000u);
    EXPECT_EQ(call.option, 0u);
    EXPECT_EQ(call.reserved1, 0u);
    EXPECT_EQ(call.reserved2, 0u);

    // The same request is repeated with a failing driver; reads report 401 and writes 402. Status
    // and last error are then reset, or the next case would start with the error of this one.
    driver().SetStatus(c.api, 9);
    EXPECT_EQ(c.start(kLpt1, buffer, sizeof buffer, routine), 0);
    EXPECT_EQ(LastErrorId(), ErrorId(kComm, c.failure));
    driver().SetStatus(c.api, 0);
    TOVRELSetLastError(0, 0, nullptr, 0);
  }
  // Each of the four cases left one started transfer behind. The four refused ones added none, and
  // a single terminate removes everything still pending on the port.
  EXPECT_EQ(driver().PendingCount(1), 4u);
  EXPECT_EQ(MISCTerminate(kLpt1), 1);
  EXPECT_EQ(driver().PendingCount(1), 0u);
}

TEST_F(ParallelTransferTest, TerminateSendsThePlainTagAndReports400OnFailure) {
  EXPECT_EQ(MISCTerminate(kLpt1), 1);
  const sim::SimParallelCall call = LastCall();
  EXPECT_EQ(call.api, kApiTerminate);
  EXPECT_EQ(call.port, 1u);
  EXPECT_EQ(call.tag, 0xFFFFu);
  EXPECT_EQ(call.length, 0u);

  // Here the call itself fails instead of returning a status, and terminate reports that under its
  // own number, 400.
  driver().FailCalls(kApiTerminate, true);
  EXPECT_EQ(MISCTerminate(kLpt1), 0);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 400));
  EXPECT_EQ(LastErrorText(), "Communication : terminate connection error!");
}

TEST_F(ParallelTransferTest, MISCGetHWIDReturnsWhatTheDriverFilled) {
  // A second port is opened so that the request must carry port 2, which a call that always used
  // the first channel would get wrong.
  ASSERT_EQ(MISCOpenComm("LPT2", 0, 0), kLpt2);
  const std::vector<std::uint8_t> id = {0x49, 0x43, 0x45, 0x31, 0x32, 0x38, 0x34, 0x00};
  driver().SetHardwareId(2, id);
  std::uint8_t buffer[16] = {};
  // The buffer offers 16 bytes, but the result counts the 8 the driver filled in, including the
  // final zero byte.
  EXPECT_EQ(MISCGetHWID(kLpt2, buffer, sizeof buffer), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8), id);
  EXPECT_EQ(LastErrorId(), 0u);
  const sim::SimParallelCall call = LastCall();
  EXPECT_EQ(call.code, 0x00222FA4u);
  EXPECT_EQ(call.port, 2u);
  EXPECT_EQ(call.length, 16u);
  EXPECT_EQ(call.buffer, Address(buffer));
  EXPECT_EQ(call.tag, 0xFFFFu);

  // Handle 356 belongs to no open channel, so the answer is 0 with no error and no message box.
  EXPECT_EQ(MISCGetHWID(kLpt1 + 100, buffer, sizeof buffer), 0u);  // stale handle
  EXPECT_EQ(LastErrorId(), 0u);

  driver().SetStatus(kApiReadHardwareId, 4);
  EXPECT_EQ(MISCGetHWID(kLpt2, buffer, sizeof buffer), 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(kComm, 402));
  // The single box belongs to the driver failure just above, which confirms that the unknown
  // handle raised none.
  EXPECT_EQ(prompter.boxes().size(), 1u);
}

// The request block is shared by all parallel channels: a thread per port
// writing and reading at the same time must each get its own request
// carried out, never one built half by another thread.
TEST_F(ParallelTransferTest, TransfersOnThreeChannelsAtOnceKeepTheirOwnRequests) {
  ASSERT_EQ(MISCOpenComm("LPT2", 0, 0), kLpt2);
  ASSERT_EQ(MISCOpenComm("LPT3", 0, 0), kLpt3);
  constexpr int kRounds = 200;
  constexpr std::size_t kChunk = 24;
  auto chunkOf = [](int port) {
    return std::vector<std::uint8_t>(kChunk, static_cast<std::uint8_t>(0x10 * port));
  };
  for (int port = 1; port <= 3; ++port) {
    for (int round = 0; round < kRounds; ++round) driver().QueueIncoming(port, chunkOf(port + 4));
  }
  std::atomic<int> waiting{3};
  std::atomic<int> wrong[3] = {0, 0, 0};
  std::vector<std::thread> threads;
  for (int port = 1; port <= 3; ++port) {
    threads.emplace_back([&, port] {
      const std::int32_t handle = kLpt1 + port - 1;
      const std::vector<std::uint8_t> out = chunkOf(port);
      const std::vector<std::uint8_t> in = chunkOf(port + 4);
      --waiting;
      while (waiting > 0) std::this_thread::yield();  // all at once
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::uint8_t> back(kChunk, 0);
        if (MISCWriteComm(handle, out.data(), kChunk, 0) != kChunk) ++wrong[port - 1];
        if (MISCReadComm(handle, back.data(), kChunk) != kChunk || back != in) ++wrong[port - 1];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int port = 1; port <= 3; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(wrong[port - 1], 0);
    const std::vector<std::uint8_t> written = driver().Written(port);
    EXPECT_EQ(written.size(), kRounds * kChunk);
    EXPECT_EQ(std::count(written.begin(), written.end(), 0x10 * port),
              static_cast<std::ptrdiff_t>(written.size()));
  }
}

// A channel object that was never opened answers without a driver call or
// a report.
TEST_F(ParallelTransferTest, AClosedChannelAnswersWithoutTheDriver) {
  CParallelIceComm closed;
  std::uint8_t buffer[8] = {};
  std::uint8_t reply[16] = {};
  struct Case {
    const char* name;
    std::intptr_t answer;
    std::intptr_t expected;
  };
  // The calls run while this array is being filled, from top to bottom, before the loop compares
  // anything. SetRecRange and SetCommTimeOut answer 1 even though nothing is sent, so their result
  // alone does not prove that a request reached the driver.
  const Case cases[] = {
      {"Read", closed.Read(buffer, 8), 0},
      {"Write", closed.Write(buffer, 8, 0), 0},
      {"ReadHardwareId", closed.ReadHardwareId(buffer, 8), 0},
      {"PollRead", closed.PollRead(buffer, 8, 0, nullptr, 0, 0, 0), 0},
      {"PollWrite", closed.PollWrite(buffer, 8, 0, nullptr, 0, 0, 0), 0},
      {"NextRead", closed.NextRead(8, buffer, 0, nullptr, 0, 0, 0), 0},
      {"NextWrite", closed.NextWrite(8, buffer, 0, nullptr, 0, 0, 0), 0},
      {"Terminate", closed.Terminate(), 0},
      {"Close", closed.Close(), 0},
      {"SetCallback", closed.SetCallback(nullptr), 0},
      {"SetRecRange", closed.SetRecRange(4), 1},
      {"SetCommTimeOut", closed.SetCommTimeOut(10, 20, reply), 1},
      {"IsOpen", closed.IsOpen(), 0},
      {"GetHandle", closed.GetHandle(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer, c.expected) << c.name;
  }
  EXPECT_EQ(LastErrorId(), 0u);
  // The open LPT1 channel has made no request since SetUp cleared the list, so any entry here
  // would have come from the closed object.
  EXPECT_TRUE(driver().Calls().empty());
}

}  // namespace
}  // namespace brevix::comm::test
