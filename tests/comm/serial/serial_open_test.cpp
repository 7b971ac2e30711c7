// Opening and closing COM channels: port names through the device map, the
// exclusive open, the recorded queue sizes, operations on a channel that is
// not open, and the presence probe of MISCGetSPInfo.
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/core/library_state.h"
#include "comm/serial/serial_channel.h"
#include "msg/tovrel.h"
#include "tests/comm/serial/serial_fixture.h"

namespace brevix::comm::test {
namespace {

constexpr std::uint32_t kOpenComFail = ErrorId(0x4D47, 257);
constexpr std::uint32_t kInvalidPort = ErrorId(0x4D43, 275);

using SerialOpen = SerialTest;

TEST_F(SerialOpen, RefusedNamesRecordOpenComFailWithTheirNumber) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {Case{"COM0", "Open COM0 fail!"}, Case{"COM257", "Open COM257 fail!"},
                        Case{"COMX", "Open COM0 fail!"}, Case{"COM-4", "Open COM-4 fail!"},
                        // A number the device map sends nowhere.
                        Case{"COM9", "Open COM9 fail!"},
                        // The number alone is not the name: the platform refuses the rest.
                        Case{"COM3x", "Open COM3 fail!"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MISCOpenComm(c.name, 64, 64), MISC_INVALID_HANDLE);
    EXPECT_EQ(LibraryState().pendingError, 257u);
    EXPECT_EQ(TOVRELGetLastErrorID(0), kOpenComFail);
    EXPECT_STREQ(TOVRELGetLastErrorStr(0), c.text);
  }
}

TEST_F(SerialOpen, LowerCaseNameOpensTheSamePortWithChannelNumberTwo) {
  const std::int32_t handle = MISCOpenComm("com3", 512, 128);
  ASSERT_EQ(handle, 2);
  handles_.push_back(handle);
  EXPECT_EQ(LibraryState().pendingError, 0u);
  EXPECT_EQ(LibraryState().lastInQueueSize, 512u);
  EXPECT_EQ(LibraryState().lastOutQueueSize, 128u);

  ASSERT_EQ(MISCWriteComm(handle, "ping", 4, 0), 4u);
  EXPECT_EQ(pty_.Receive(4), "ping");
}

TEST_F(SerialOpen, SecondOpenOfAnOpenPortIsRefused) {
  OpenCom3();
  // "com3" passes the table's duplicate check (the key keeps the case); the
  // exclusive open catches it.
  EXPECT_EQ(MISCOpenComm("com3", 64, 64), MISC_INVALID_HANDLE);
  EXPECT_EQ(TOVRELGetLastErrorID(0), kOpenComFail);
  EXPECT_STREQ(TOVRELGetLastErrorStr(0), "Open COM3 fail!");
}

TEST_F(SerialOpen, CloseReleasesThePortAndClearsTheQueueSizes) {
  const std::int32_t handle = OpenCom3(256, 128);
  ASSERT_EQ(MISCCloseComm(handle), 1);
  EXPECT_EQ(LibraryState().lastInQueueSize, 0u);
  EXPECT_EQ(LibraryState().lastOutQueueSize, 0u);
  EXPECT_EQ(MISCCloseComm(handle), 0);  // stale now

  const std::int32_t again = OpenCom3();
  EXPECT_EQ(again, 2);
}

TEST_F(SerialOpen, ClosingTheTableDestroysAndClosesTheChannel) {
  OpenCom3();
  MISCUsbEnum(0);  // every channel object goes; the serial one closes its port
  EXPECT_EQ(OpenCom3(), 2);
}

// A channel object that never opened: every transfer refuses with 275.
TEST_F(SerialOpen, ClosedChannelRefusesTransfersWithInvalidPort) {
  CSerialIceComm channel;
  char buffer[8] = {};
  struct Case {
    const char* what;
    std::function<std::uint32_t()> call;
  };
  const std::vector<Case> cases = {
      {"Read", [&] { return channel.Read(buffer, 8); }},
      {"Write", [&] { return channel.Write(buffer, 8, 0); }},
      {"Terminate", [&] { return static_cast<std::uint32_t>(channel.Terminate()); }},
      {"PollRead",
       [&] {
         return static_cast<std::uint32_t>(
             channel.PollRead(buffer, 8, 8, RecordingCallback(), 1, 0, 5));
       }},
      {"PollWrite",
       [&] {
         return static_cast<std::uint32_t>(
             channel.PollWrite(buffer, 8, 8, RecordingCallback(), 1, 0, 5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryState().pendingError = 0;
    EXPECT_EQ(c.call(), 0u);
    EXPECT_EQ(LibraryState().pendingError, 275u);
    EXPECT_EQ(TOVRELGetLastErrorID(0), kInvalidPort);
  }
  EXPECT_EQ(channel.Close(), 0);
  EXPECT_EQ(channel.IsOpen(), 0);
  EXPECT_EQ(channel.GetHandle(), -1);
  EXPECT_EQ(channel.SetRecRange(4), 0);
}

TEST_F(SerialOpen, OpenChannelAnswersItsDeviceHandle) {
  const std::int32_t handle = OpenCom3();
  EXPECT_GE(MISCGetDevIfWinHandle(handle), 0);
  EXPECT_EQ(MISCSetRecRange(handle, 7), 1);  // any range: the port is open
}

class SerialProbe : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    std::map<std::string, std::string> ports;
    for (int n = 1; n <= 17; ++n) ports["COM" + std::to_string(n)] = "/nonexistent/tty";
    ports["COM1"] = first_.slavePath();
    ports["COM3"] = pty_.slavePath();
    ports["COM17"] = beyond_.slavePath();
    map_.reset();
    map_ = std::make_unique<DeviceMapFile>(ports);
  }
  static std::uint16_t SerialMask() { return static_cast<std::uint16_t>(MISCGetSPInfo()); }

  PseudoTerminal first_, beyond_;
};

TEST_F(SerialProbe, ReportsComOneAndThreeButNothingAboveSixteen) {
  EXPECT_EQ(SerialMask(), 0x0005);
}

// Counts the opens of a file while alive.
class OpenCounter {
 public:
  explicit OpenCounter(const char* path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(fd_ >= 0 ? ::inotify_add_watch(fd_, path, IN_OPEN) : -1) {}
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  bool ok() const { return watch_ >= 0; }
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
  int watch_;
};

TEST_F(SerialProbe, ReadsTheDeviceMapOnceForAllPorts) {
  OpenCounter counter(std::getenv("BREVIX_DEVICE_MAP"));
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(SerialMask(), 0x0005);
  EXPECT_EQ(counter.Opens(), 1);
}

TEST_F(SerialProbe, LeavesTheSettingsOfALineInUseAlone) {
  // A terminal program has COM1 in cooked mode with echo, and does not
  // lock it.
  const int fd = ::open(first_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(fd, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_oflag |= OPOST;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(fd, &before), 0);
  EXPECT_EQ(SerialMask(), 0x0005);
  termios after{};
  ASSERT_EQ(::tcgetattr(fd, &after), 0);
  ::close(fd);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

TEST_F(SerialProbe, PortHeldOpenIsNotReportedAndIsLeftOpen) {
  const std::int32_t handle = OpenCom3();
  EXPECT_EQ(SerialMask(), 0x0001);
  ASSERT_EQ(MISCWriteComm(handle, "still", 5, 0), 5u);
  EXPECT_EQ(pty_.Receive(5), "still");
}

}  // namespace
}  // namespace brevix::comm::test
