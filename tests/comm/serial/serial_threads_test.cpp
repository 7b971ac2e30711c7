// Serial channels used from several threads at once over real
// pseudo-terminals: a close (or close-all) on one thread ends the reads
// that other threads have in progress on the same ports before the
// channels go, and a stress run of threads opening, closing, reading and
// writing the same and different handles ends with every port usable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/core/channel_table.h"
#include "comm/serial/serial_channel.h"
#include "platform/message_queue.h"
#include "tests/comm/serial/serial_fixture.h"

namespace brevix::comm::test {
namespace {

namespace serial = platform::serial;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPorts = 4;

class SerialThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, std::string> ports;
    for (int n = 0; n < kPorts; ++n) {
      ASSERT_TRUE(ptys_[n].ok());
      ports["COM" + std::to_string(n + 1)] = ptys_[n].slavePath();
    }
    map_ = std::make_unique<DeviceMapFile>(ports);
    previousErrorMode_ = MISCSetErrorMode(0);
  }
  void TearDown() override {
    MISCUsbEnum(0);
    MISCSetErrorMode(previousErrorMode_);
  }

  // COM1..COM4 at 9600 baud: a read of 1000 bytes is allowed 4.1 s.
  void OpenAllSlow() {
    for (int n = 0; n < kPorts; ++n) {
      const std::string name = "COM" + std::to_string(n + 1);
      ASSERT_EQ(MISCOpenComm(name.c_str(), 4096, 4096), n);
      MISCDcb dcb{};
      ASSERT_EQ(MISCGetCommState(n, &dcb), 1);
      dcb.BaudRate = 9600;
      ASSERT_EQ(MISCSetCommState(n, &dcb), 1);
    }
  }

  // Until the channel's port runs a read (bounded); no close can run
  // meanwhile, so the object may be looked at directly.
  static bool AwaitReading(std::int32_t handle) {
    auto* channel = dynamic_cast<CSerialIceComm*>(CChannelTable::Instance().FindChannel(handle));
    if (channel == nullptr || channel->SerialPort() == nullptr) return false;
    const auto until = SteadyClock::now() + std::chrono::milliseconds(kPatienceMs);
    serial::COMMTIMEOUTS running{};
    while (channel->SerialPort()->runningTimeouts(serial::Direction::read, running) !=
           serial::Status::ok) {
      if (SteadyClock::now() >= until) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Every port opens and carries bytes both ways, and closes again.
  void ExpectAllPortsUsable() {
    for (int n = 0; n < kPorts; ++n) {
      SCOPED_TRACE(n);
      const std::string name = "COM" + std::to_string(n + 1);
      ptys_[n].ReceiveAvailable();
      const std::int32_t handle = MISCOpenComm(name.c_str(), 4096, 4096);
      ASSERT_EQ(handle, n);
      MISCFlushComm(handle, 1);
      EXPECT_EQ(MISCWriteComm(handle, "out", 3, 0), 3u);
      EXPECT_EQ(ptys_[n].Receive(3), "out");
      ASSERT_TRUE(ptys_[n].Send("in!"));
      char back[3] = {};
      EXPECT_EQ(MISCReadComm(handle, back, 3), 3u);
      EXPECT_EQ(std::string(back, 3), "in!");
      EXPECT_EQ(MISCCloseComm(handle), 1);
    }
  }

  PseudoTerminal ptys_[kPorts];
  std::unique_ptr<DeviceMapFile> map_;

 private:
  std::uint32_t previousErrorMode_ = 0;
};

// Four threads wait in reads on COM1..COM4 while the test thread closes
// the channels, one handle at a time or all at once.
TEST_F(SerialThreads, ClosingEndsTheReadsOfOtherThreadsFirst) {
  struct Case {
    const char* how;
    bool closeAll;
  };
  for (const Case& c : {Case{"MISCCloseComm", false}, Case{"MISCUsbEnum", true}}) {
    SCOPED_TRACE(c.how);
    OpenAllSlow();
    std::atomic<std::uint32_t> results[kPorts];
    std::vector<std::thread> readers;
    for (int n = 0; n < kPorts; ++n) {
      results[n] = 99;
      readers.emplace_back([n, &results] {
        std::vector<char> buffer(1000);
        results[n] = MISCReadComm(n, buffer.data(), 1000);
      });
    }
    for (int n = 0; n < kPorts; ++n) ASSERT_TRUE(AwaitReading(n)) << n;
    const auto start = SteadyClock::now();
    if (c.closeAll) {
      EXPECT_EQ(MISCUsbEnum(0), 0u);
    } else {
      for (int n = 0; n < kPorts; ++n) EXPECT_EQ(MISCCloseComm(n), 1) << n;
    }
    for (std::thread& reader : readers) reader.join();
    // Ended by the close, not by their 4.1 s allowance.
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(4));
    for (int n = 0; n < kPorts; ++n) {
      EXPECT_EQ(results[n], 0u) << n;
      EXPECT_EQ(MISCCloseComm(n), 0) << n;  // stale
    }
    ExpectAllPortsUsable();
  }
}

// Holds a thread until the test lets it go (bounded, so a failing test
// still ends).
class Latch {
 public:
  void Release() {
    {
      std::lock_guard guard(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool Await(std::chrono::milliseconds bound) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, bound, [&] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// The notification window belongs to a thread that holds a polled read of
// COM1 and then stays busy (on a latch) without dispatching. Calls of other
// threads on other ports have no transfer of the window to cancel: they
// must end while the window's thread is still busy, not wait for it. That
// includes COM2, whose polled read went with an earlier window before that
// window took it.
TEST_F(SerialThreads, CallsOnOtherPortsDoNotWaitForABusyWindowThread) {
  OpenAllSlow();
  Latch ready, busyUntil, finished;
  std::thread owner([&] {
    char buffer[16];
    EXPECT_EQ(MISCPollReadComm(1, buffer, sizeof buffer, 10, RecordingCallback(), 2, 0, 100000),
              1);
    EXPECT_EQ(MISCDestroyCommWnd(), 1);
    EXPECT_EQ(MISCPollReadComm(0, buffer, sizeof buffer, 10, RecordingCallback(), 1, 0, 100000),
              1);
    platform::dispatchPending();  // the window takes the transfer
    ready.Release();
    busyUntil.Await(std::chrono::milliseconds(kPatienceMs));
    // Back at its loop: whatever waits for the window is served.
    while (!finished.Await(std::chrono::milliseconds(1))) platform::dispatchPending();
  });
  ASSERT_TRUE(ready.Await(std::chrono::milliseconds(kPatienceMs)));

  ASSERT_TRUE(ptys_[1].Send("four"));
  std::atomic<std::uint32_t> read{99}, written{99}, readAtClose{99};
  std::atomic<std::int32_t> closed{99};
  Latch done;
  std::thread caller([&] {
    char back[4] = {};
    read = MISCReadComm(1, back, 4);
    written = MISCWriteComm(2, "abc", 3, 0);
    // A close whose channel has a read in another thread ends that read.
    std::thread reader([&] {
      std::vector<char> buffer(1000);
      readAtClose = MISCReadComm(3, buffer.data(), 1000);
    });
    EXPECT_TRUE(AwaitReading(3));
    closed = MISCCloseComm(3);
    reader.join();
    done.Release();
  });
  // Far less than a send to the window may wait; with nothing to wait for
  // the calls take a few milliseconds.
  const bool endedWhileBusy =
      done.Await(std::chrono::milliseconds(platform::kSendTimeoutMs / 2));
  busyUntil.Release();
  caller.join();
  finished.Release();
  owner.join();

  EXPECT_TRUE(endedWhileBusy) << "the calls waited for the window's thread";
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ptys_[2].Receive(3), "abc");
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(readAtClose, 0u);
  TakePollCalls();
}

// The far ends of the four lines: drains what the channels write and now
// and then sends a few bytes for them to read.
class FarEnds {
 public:
  explicit FarEnds(PseudoTerminal (&ptys)[kPorts]) : ptys_(ptys), thread_([this] { Run(); }) {}
  ~FarEnds() {
    stop_ = true;
    thread_.join();
  }
  FarEnds(const FarEnds&) = delete;
  FarEnds& operator=(const FarEnds&) = delete;

 private:
  void Run() {
    for (unsigned turn = 0; !stop_; ++turn) {
      for (PseudoTerminal& pty : ptys_) {
        pty.ReceiveAvailable();
        if (turn % 4 == 0) pty.Send("0123456789abcdef");
      }
      std::this_thread::yield();
    }
  }

  PseudoTerminal (&ptys_)[kPorts];
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Threads open, close, read, write and query COM1..COM4 in a random order
// of their own, on handles they opened and on the others' (and stale
// ones); now and then one closes everything. Nothing may crash or hang,
// and afterwards every port works as if nothing had happened.
TEST_F(SerialThreads, StressOfOpensClosesAndTransfersOnSharedHandles) {
  constexpr int kThreads = 6;
  constexpr int kSteps = 300;
  std::atomic<int> reads{0}, writes{0}, closes{0};
  {
    FarEnds farEnds(ptys_);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([t, &reads, &writes, &closes] {
        std::minstd_rand random(static_cast<std::uint32_t>(1000 + t));
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        char buffer[32];
        for (int step = 0; step < kSteps; ++step) {
          const std::int32_t handle = pick(kPorts + 1);  // kPorts: never opened
          switch (pick(10)) {
            case 0:
            case 1: {
              const std::string name = "COM" + std::to_string(handle % kPorts + 1);
              MISCOpenComm(name.c_str(), 4096, 4096);
              break;
            }
            case 2:
              if (MISCCloseComm(handle) == 1) ++closes;
              break;
            case 3:
            case 4:
              if (MISCReadComm(handle, buffer, 1 + pick(sizeof buffer)) != 0) ++reads;
              break;
            case 5:
            case 6:
              if (MISCWriteComm(handle, "stress-bytes", 12, 0) == 12) ++writes;
              break;
            case 7: {
              MISCComStat status{};
              MISCGetCommError(handle, &status);
              MISCWaitComm(handle, 1, 1, 2);
              break;
            }
            case 8:
              MISCTerminate(handle);
              MISCFlushComm(handle, static_cast<std::uint32_t>(pick(2)));
              break;
            default:
              if (pick(8) == 0) MISCUsbEnum(0);
              break;
          }
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  MISCUsbEnum(0);
  // The run did what it set out to do.
  EXPECT_GT(reads.load(), 0);
  EXPECT_GT(writes.load(), 0);
  EXPECT_GT(closes.load(), 0);
  ExpectAllPortsUsable();
}

}  // namespace
}  // namespace brevix::comm::test
