// Opening without sharing, through the device map, on real pseudo-terminals.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/serial/pseudo_terminal.h"

namespace brevix::platform::serial {
namespace {

using testing::DeviceMap;
using testing::PseudoTerminal;
using testing::TempDir;

TEST(PortOpen, NameInAnyCaseReachesTheMappedDevice) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // The path of a pseudo-terminal is only known at run time, so the map is written for each test.
  // It says COM3 while the test opens com3.
  const DeviceMap map("[ports]\nCOM3=" + pty.slavePath() + "\n");
  OpenResult opened = Port::open("com3");
  ASSERT_EQ(opened.status, Status::ok) << statusText(opened.status);
  ASSERT_NE(opened.port, nullptr);
  // The result carries the resolved device path itself, next to the port that reports the same
  // path.
  EXPECT_EQ(opened.path, pty.slavePath());
  EXPECT_EQ(opened.port->devicePath(), pty.slavePath());
  EXPECT_TRUE(opened.port->isOpen());
  EXPECT_GE(opened.port->handle(), 0);
}

TEST(PortOpen, WithoutSharingASecondOpenFailsUntilTheFirstCloses) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // Two names for one device must not get around the lock either.
  const DeviceMap map("[ports]\nCOM3=" + pty.slavePath() + "\nCOM4=" + pty.slavePath() + "\n");
  OpenResult first = Port::open("COM3");
  ASSERT_EQ(first.status, Status::ok);
  for (const char* name : {"COM3", "COM4"}) {
    OpenResult second = Port::open(name);
    EXPECT_EQ(second.status, Status::busy) << name;
    // A failed open hands back no port, so callers must look at the status before using the
    // pointer.
    EXPECT_EQ(second.port, nullptr);
  }
  // close() gives up the lock while the Port object still exists. From here the device can be
  // opened again, by either of its names.
  first.port->close();
  EXPECT_FALSE(first.port->isOpen());
  EXPECT_EQ(first.port->handle(), -1);
  OpenResult again = Port::open("COM4");
  EXPECT_EQ(again.status, Status::ok);
  first.port.reset();  // destroying a closed port is harmless
  // The descriptor number that `first` used may now belong to `again`. Destroying `first` must
  // therefore not close it a second time.
  EXPECT_TRUE(again.port->isOpen());
}

TEST(PortOpen, RefusedNamesOpenNothing) {
  const DeviceMap map("[ports]\n");
  // /dev/ptmx is a real terminal device, but a path is no port name. The name with a trailing
  // space is refused rather than trimmed.
  for (const char* name : {"COM0", "COM257", "LPT1", "/dev/ptmx", "COM1 ", ""}) {
    const OpenResult opened = Port::open(name);
    EXPECT_EQ(opened.status, Status::badName) << '"' << name << '"';
    EXPECT_TRUE(opened.path.empty());
    EXPECT_EQ(opened.port, nullptr);
  }
}

TEST(PortOpen, MappedPathsThatAreNoPort) {
  const TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/not-a-tty";
  std::ofstream(file) << "data";
  // Three ways for a mapped path to fail: an existing regular file, an absolute path with nothing
  // there, and a relative path. The last is refused when the map entry is read.
  const DeviceMap map("[ports]\nCOM1=" + file + "\nCOM2=" + dir.path() +
                      "/missing\nCOM3=relative/tty\n");
  EXPECT_EQ(Port::open("COM1").status, Status::notAPort);
  EXPECT_EQ(Port::open("COM2").status, Status::notFound);
  EXPECT_EQ(Port::open("COM3").status, Status::badMapEntry);
  // Refused before any byte could reach the file.
  std::ifstream back(file);
  std::string contents;
  back >> contents;
  EXPECT_EQ(contents, "data");
}

TEST(PortOpen, ClosedPortAnswersClosedEverywhere) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const DeviceMap map("[ports]\nCOM5=" + pty.slavePath() + "\n");
  OpenResult opened = Port::open("COM5");
  ASSERT_EQ(opened.status, Status::ok);
  Port& port = *opened.port;
  port.close();
  // The second close is deliberate: closing twice must do no harm.
  port.close();
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  std::uint32_t mask = 0;
  char byte = 0;
  EXPECT_EQ(port.getCommState(dcb), Status::closed);
  EXPECT_EQ(port.setCommTimeouts(timeouts), Status::closed);
  EXPECT_EQ(port.purgeComm(PURGE_RXCLEAR), Status::closed);
  EXPECT_EQ(port.clearCommError(nullptr, nullptr), Status::closed);
  // On an open port an empty mask answers invalidArgument. Here the answer is closed, so the
  // closed state takes precedence over that check.
  EXPECT_EQ(port.waitCommEvent(mask, 0), Status::closed);
  EXPECT_EQ(port.startRead(&byte, 1).status, Status::closed);
  EXPECT_EQ(port.write(&byte, 1, 100).status, Status::closed);
  EXPECT_EQ(port.transmitCommChar('x'), Status::closed);
}

// The line as another program left it: a terminal in cooked mode with echo
// at 9600 baud, held open through a descriptor of the test's own.
class LineInUse {
 public:
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, and
  // O_NONBLOCK keeps the open from waiting for a carrier. On any failure ok_ stays false, which
  // the tests check before going on.
  explicit LineInUse(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0 || ::tcgetattr(fd_, &settings_) != 0) return;
    settings_.c_lflag |= ICANON | ECHO | ISIG;
    settings_.c_iflag |= ICRNL | IXON;
    settings_.c_oflag |= OPOST;
    settings_.c_cc[VMIN] = 1;
    cfsetispeed(&settings_, B9600);
    cfsetospeed(&settings_, B9600);
    // The settings are read back after being set, because tcsetattr succeeds even if only some
    // changes took and the driver may adjust others. unchanged() thus compares with what the line
    // really held.
    ok_ = ::tcsetattr(fd_, TCSANOW, &settings_) == 0 && ::tcgetattr(fd_, &settings_) == 0;
  }
  ~LineInUse() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  LineInUse(const LineInUse&) = delete;
  LineInUse& operator=(const LineInUse&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  // Whether the line still has the settings it was given.
  bool unchanged() const {
    // The fields are compared one by one and the speeds through their accessors, so other bytes of
    // the struct do not matter. A line that can no longer be read counts as changed.
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return false;
    return now.c_iflag == settings_.c_iflag && now.c_oflag == settings_.c_oflag &&
           now.c_cflag == settings_.c_cflag && now.c_lflag == settings_.c_lflag &&
           std::memcmp(now.c_cc, settings_.c_cc, sizeof now.c_cc) == 0 &&
           cfgetispeed(&now) == cfgetispeed(&settings_) &&
           cfgetospeed(&now) == cfgetospeed(&settings_);
  }

 private:
  int fd_ = -1;
  termios settings_{};
  bool ok_ = false;
};

TEST(PortOpen, CloseGivesTheLineBackAsOpenFoundIt) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const DeviceMap map("[ports]\nCOM2=" + pty.slavePath() + "\n");
  // This has to come before the port is opened, so that open finds the cooked settings. Its own
  // descriptor stays open throughout and can watch the line while the port has it and after it
  // lets go.
  LineInUse line(pty.slavePath());
  ASSERT_TRUE(line.ok());
  // The settings must come back on both ways out: an explicit close() and the destruction of a
  // port still open. The second pass starts from the line as the first one left it.
  for (const bool explicitClose : {true, false}) {
    SCOPED_TRACE(explicitClose ? "close()" : "destroyed open");
    OpenResult opened = Port::open("COM2");
    ASSERT_EQ(opened.status, Status::ok);
    DCB dcb{};
    ASSERT_EQ(opened.port->getCommState(dcb), Status::ok);
    dcb.BaudRate = 115200;
    dcb.Parity = EVENPARITY;
    ASSERT_EQ(opened.port->setCommState(dcb), Status::ok);
    EXPECT_FALSE(line.unchanged());  // raw and fast while we have it
    if (explicitClose) opened.port->close();
    // In the first pass the port is closed already and this only destroys it; in the second pass
    // this is what closes it.
    opened.port.reset();
    EXPECT_TRUE(line.unchanged());
  }
}

TEST(PortProbe, AnswersWhetherAnOpenWouldSucceedAndTouchesNothing) {
  // Two devices are needed: one nobody has opened as a port, and one that an open Port holds
  // during the probes.
  PseudoTerminal free, held;
  ASSERT_TRUE(free.ok() && held.ok());
  const TempDir dir;
  const std::string file = dir.path() + "/not-a-tty";
  std::ofstream(file) << "data";
  const DeviceMap map("[ports]\nCOM8=" + held.slavePath() + "\n");
  OpenResult holder = Port::open("COM8");
  ASSERT_EQ(holder.status, Status::ok);

  LineInUse line(free.slavePath());
  ASSERT_TRUE(line.ok());
  // probe takes a device path and not a COM name, so the map plays no part in it. Another plain
  // descriptor on the line, such as the one in `line`, does not make it busy.
  EXPECT_EQ(probe(free.slavePath()), Status::ok);
  EXPECT_TRUE(line.unchanged());
  // The probe let go again: the port opens.
  const DeviceMap freeMap("[ports]\nCOM9=" + free.slavePath() + "\n");
  // The result is a temporary, so the port is closed again at the end of this statement.
  EXPECT_EQ(Port::open("COM9").status, Status::ok);

  EXPECT_EQ(probe(held.slavePath()), Status::busy);
  // The failures carry the same statuses as Port::open gives for such paths.
  EXPECT_EQ(probe(file), Status::notAPort);
  EXPECT_EQ(probe(dir.path() + "/missing"), Status::notFound);
  // The holder's line is as it had it.
  ASSERT_EQ(holder.port->write("ok", 2, 1000).status, Status::ok);
  EXPECT_EQ(held.receive(2), "ok");
}

// Another program holds the line for itself by either way a terminal
// program does; root's open gets past the exclusive mode, the probe not.
TEST(PortProbe, ALineHeldByAnotherProgramIsBusy) {
  struct Case {
    const char* how;
    // Takes the descriptor of the other program and returns whether the hold was obtained.
    bool (*hold)(int fd);
  };
  for (const Case& c : {Case{"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }},
                        Case{"TIOCEXCL", [](int fd) { return ::ioctl(fd, TIOCEXCL) == 0; }}}) {
    SCOPED_TRACE(c.how);
    // A new pseudo-terminal for each way of holding, so that one hold cannot be mistaken for the
    // other.
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    LineInUse line(pty.slavePath());
    ASSERT_TRUE(line.ok());
    // An flock belongs to the open file description and not to the process. The probe's own open
    // of the same device therefore conflicts with it even though both run in this process.
    ASSERT_TRUE(c.hold(line.fd()));
    EXPECT_EQ(probe(pty.slavePath()), Status::busy);
    EXPECT_TRUE(line.unchanged());
  }
}

}  // namespace
}  // namespace brevix::platform::serial
