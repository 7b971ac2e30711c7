// Blocking reads and writes: the per-byte allowance that follows the baud
// rate, short reads, back-to-back writes, writes that run out of their
// allowance, the log lines, and a port whose other end vanishes while a
// transfer waits.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "comm/serial/serial_channel.h"
#include "comm/serial/serial_port_io.h"
#include "msg/tovrel.h"
#include "platform/serial/constants.h"
#include "tests/comm/serial/serial_fixture.h"

namespace brevix::platform::serial {
inline bool operator==(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}
inline void PrintTo(const COMMTIMEOUTS& t, std::ostream* out) {
  *out << "{" << t.ReadIntervalTimeout << ", " << t.ReadTotalTimeoutMultiplier << ", "
       << t.ReadTotalTimeoutConstant << ", " << t.WriteTotalTimeoutMultiplier << ", "
       << t.WriteTotalTimeoutConstant << "}";
}
}  // namespace brevix::platform::serial

namespace brevix::comm::test {
namespace {

namespace serial = platform::serial;

constexpr serial::COMMTIMEOUTS kOpenTimeouts{serial::MAXDWORD, serial::MAXDWORD, 100, 5000, 100};

TEST(PerByteAllowance, FollowsTheBaudRateWithOneMillisecondAtLeast) {
  struct Case {
    std::uint32_t baud;
    std::uint32_t allowanceMs;
  };
  for (const Case& c : {Case{110, 384}, Case{300, 135}, Case{1200, 33}, Case{9600, 4},
                        Case{19200, 2}, Case{38400, 1}, Case{115200, 1}, Case{4000000, 1},
                        // Too slow for a byte a second: the slowest allowance, not a
                        // division by zero.
                        Case{7, 5000}, Case{0, 5000}}) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(PerByteAllowanceMs(c.baud), c.allowanceMs);
  }
}

TEST(PerByteAllowance, PollLimitGrowsWithTheLengthWithoutWrapping) {
  EXPECT_EQ(TransferPollLimit(0, 4), 100u);
  EXPECT_EQ(TransferPollLimit(1000, 4), 4100u);
  EXPECT_EQ(TransferPollLimit(0xFFFFFFFFu, 5000), 100u + 0xFFFFFFFFull * 5000u);
}

class SerialTransfer : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    handle_ = OpenCom3();
    auto* channel =
        dynamic_cast<CSerialIceComm*>(CChannelTable::Instance().FindChannel(handle_));
    ASSERT_NE(channel, nullptr);
    port_ = channel->SerialPort();
    ASSERT_NE(port_, nullptr);
  }

  void SetBaud(std::uint32_t baud) {
    MISCDcb dcb{};
    ASSERT_EQ(MISCGetCommState(handle_, &dcb), 1);
    dcb.BaudRate = baud;
    ASSERT_EQ(MISCSetCommState(handle_, &dcb), 1);
  }

  serial::COMMTIMEOUTS Timeouts() {
    serial::COMMTIMEOUTS timeouts{};
    port_->getCommTimeouts(timeouts);
    return timeouts;
  }

  // Runs `transfer` (of `direction`) on a thread and calls `whileBlocked`
  // with the time-outs it runs with once it waits on the port, while the
  // port's own time-outs stay as they were; `whileBlocked` ends the wait.
  std::uint32_t RunBlocked(serial::Direction direction,
                           const std::function<std::uint32_t()>& transfer,
                           const std::function<void(const serial::COMMTIMEOUTS&)>& whileBlocked) {
    std::atomic<std::uint32_t> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
      result = transfer();
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    serial::COMMTIMEOUTS seen{};
    while (!done && port_->runningTimeouts(direction, seen) != serial::Status::ok &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    EXPECT_EQ(Timeouts(), kOpenTimeouts);
    whileBlocked(seen);
    worker.join();
    return result;
  }

  std::int32_t handle_ = -1;
  serial::Port* port_ = nullptr;
  char buffer_[64] = {};
};

TEST_F(SerialTransfer, OpenSetsTheWaitingTimeouts) { EXPECT_EQ(Timeouts(), kOpenTimeouts); }

TEST_F(SerialTransfer, TransfersRunWithTheAllowanceOfTheBaudRateAndLeaveThePortsTimeouts) {
  struct Case {
    const char* what;
    std::uint32_t baud;
    std::uint32_t allowanceMs;
    bool read;
  };
  for (const Case& c : {Case{"read at 9600", 9600, 4, true}, Case{"read at 115200", 115200, 1, true},
                        Case{"write at 9600", 9600, 4, false},
                        Case{"write at 115200", 115200, 1, false}}) {
    SCOPED_TRACE(c.what);
    SetBaud(c.baud);
    if (!c.read) {
      ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);  // output waits
    }
    const std::uint32_t count = RunBlocked(
        c.read ? serial::Direction::read : serial::Direction::write,
        [&] {
          return c.read ? MISCReadComm(handle_, buffer_, 10)
                        : MISCWriteComm(handle_, "0123456789", 10, 0);
        },
        [&](const serial::COMMTIMEOUTS& during) {
          EXPECT_EQ(during, TransferTimeouts(c.allowanceMs));
          if (c.read) {
            ASSERT_TRUE(pty_.Send("0123456789"));
          } else {
            EXPECT_EQ(MISCEscapeCommFunction(handle_, serial::SETXON), 1);
          }
        });
    EXPECT_EQ(count, 10u);
    if (c.read) {
      EXPECT_EQ(std::string(buffer_, 10), "0123456789");
    } else {
      EXPECT_EQ(pty_.Receive(10), "0123456789");
    }
    EXPECT_EQ(Timeouts(), kOpenTimeouts);
    EXPECT_EQ(LibraryState().pendingError, 0u);
  }
}

// A second thread's transfer in the same direction is refused as busy, and
// the first goes on untouched: no purge ends it, no byte it has is lost.
TEST_F(SerialTransfer, ASecondTransferOfTheSameDirectionIsRefusedAndTheFirstGoesOn) {
  SetBaud(9600);
  // Read: three bytes are in the first read's hands when the second comes.
  const std::uint32_t read = RunBlocked(
      serial::Direction::read, [&] { return MISCReadComm(handle_, buffer_, 10); },
      [&](const serial::COMMTIMEOUTS&) {
        ASSERT_TRUE(pty_.Send("abc"));
        char other[4] = {};
        EXPECT_EQ(MISCReadComm(handle_, other, 4), 0u);
        EXPECT_EQ(LibraryState().pendingError, 401u);
        ASSERT_TRUE(pty_.Send("defghij"));
      });
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::string(buffer_, 10), "abcdefghij");

  // Write: the first waits for XON with its bytes queued.
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);
  const std::uint32_t written = RunBlocked(
      serial::Direction::write, [&] { return MISCWriteComm(handle_, "0123456789", 10, 0); },
      [&](const serial::COMMTIMEOUTS&) {
        EXPECT_EQ(MISCWriteComm(handle_, "XY", 2, 0), 0u);
        EXPECT_EQ(LibraryState().pendingError, 402u);
        EXPECT_EQ(MISCEscapeCommFunction(handle_, serial::SETXON), 1);
      });
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(pty_.Receive(10), "0123456789");
  EXPECT_EQ(pty_.ReceiveAvailable(), "");
}

TEST_F(SerialTransfer, ShortReadReturnsWhatCameWithoutAnError) {
  ASSERT_TRUE(pty_.Send("abc"));
  ASSERT_TRUE(WaitForInput(handle_, 3));
  EXPECT_EQ(MISCReadComm(handle_, buffer_, 8), 3u);
  EXPECT_EQ(std::string(buffer_, 3), "abc");
  EXPECT_EQ(LibraryState().pendingError, 0u);
}

TEST_F(SerialTransfer, ReadOfNothingEndsEmptyWithoutAnError) {
  EXPECT_EQ(MISCReadComm(handle_, buffer_, 4), 0u);
  EXPECT_EQ(LibraryState().pendingError, 0u);
  EXPECT_EQ(Timeouts(), kOpenTimeouts);
}

TEST_F(SerialTransfer, BackToBackWritesLoseNothingOfTheEarlierOnes) {
  std::string data(64 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4093);
  std::string received;
  std::thread reader([&] { received = pty_.Receive(data.size()); });
  for (std::size_t at = 0; at < data.size(); at += 4096) {
    ASSERT_EQ(MISCWriteComm(handle_, data.data() + at, 4096, 0), 4096u);
  }
  reader.join();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST_F(SerialTransfer, WriteOutOfAllowanceReportsWriteErrorAndPurgesTheOutput) {
  SetBaud(115200);
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);
  EXPECT_EQ(MISCWriteComm(handle_, "held", 4, 0), 0u);
  EXPECT_EQ(LibraryState().pendingError, 402u);
  EXPECT_EQ(TOVRELGetLastErrorID(0), ErrorId(0x4D43, 402));
  EXPECT_STREQ(TOVRELGetLastErrorStr(0), "Communication : write error !");
  EXPECT_EQ(OutputQueue(handle_), 0u);
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXON), 1);
  // The port still works, and the abandoned bytes never follow.
  ASSERT_EQ(MISCWriteComm(handle_, "next", 4, 0), 4u);
  EXPECT_EQ(pty_.Receive(4), "next");
}

TEST_F(SerialTransfer, LoggedTransfersListTheirBytesInHex) {
  std::string folder = (std::filesystem::temp_directory_path() / "comm-serial-log-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  CommLibraryState& state = LibraryState();
  const std::string savedFolder = state.moduleFolder;
  state.moduleFolder = folder + "/";
  state.logPath.clear();
  state.logEnabled = 1;

  EXPECT_EQ(MISCWriteComm(handle_, "\x01\xAB", 2, 0), 2u);
  ASSERT_TRUE(pty_.Send("Z"));
  ASSERT_TRUE(WaitForInput(handle_, 1));
  EXPECT_EQ(MISCReadComm(handle_, buffer_, 1), 1u);

  state.logEnabled = 0;
  state.logPath.clear();
  state.moduleFolder = savedFolder;
  std::ifstream log(folder + "/Comm.log", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(text,
            "Write to com :\n1 AB \n[ICE] Write 2 Bytes:\r\n 01 AB\r\n"
            "Read from com :\n5A \n[ICE] Read 1 Bytes:\r\n 5A\r\n");
}

TEST_F(SerialTransfer, VanishingPortEndsAWaitingReadWithReadError) {
  SetBaud(9600);  // 100 + 40 x 4 ms of allowance: the hang-up must end it first
  const std::uint32_t count = RunBlocked(serial::Direction::read, [&] { return MISCReadComm(handle_, buffer_, 40); },
                                         [&](const serial::COMMTIMEOUTS&) { pty_.CloseMaster(); });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LibraryState().pendingError, 401u);
  EXPECT_EQ(MISCCloseComm(handle_), 1);
}

TEST_F(SerialTransfer, VanishingPortEndsAWaitingWriteWithWriteError) {
  ASSERT_EQ(MISCEscapeCommFunction(handle_, serial::SETXOFF), 1);
  const std::uint32_t count =
      RunBlocked(serial::Direction::write,
                 [&] { return MISCWriteComm(handle_, "0123456789", 10, 0); },
                 [&](const serial::COMMTIMEOUTS&) { pty_.CloseMaster(); });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LibraryState().pendingError, 402u);
  // Later transfers fail at once instead of waiting out their allowance.
  EXPECT_EQ(MISCWriteComm(handle_, "x", 1, 0), 0u);
  EXPECT_EQ(MISCReadComm(handle_, buffer_, 1), 0u);
  EXPECT_EQ(LibraryState().pendingError, 401u);
  EXPECT_EQ(MISCCloseComm(handle_), 1);
}

}  // namespace
}  // namespace brevix::comm::test
