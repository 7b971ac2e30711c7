// Opening without sharing, through the device map, on real pseudo-terminals.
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
  const DeviceMap map("[ports]\nCOM3=" + pty.slavePath() + "\n");
  OpenResult opened = Port::open("com3");
  ASSERT_EQ(opened.status, Status::ok) << statusText(opened.status);
  ASSERT_NE(opened.port, nullptr);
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
    EXPECT_EQ(second.port, nullptr);
  }
  first.port->close();
  EXPECT_FALSE(first.port->isOpen());
  EXPECT_EQ(first.port->handle(), -1);
  OpenResult again = Port::open("COM4");
  EXPECT_EQ(again.status, Status::ok);
  first.port.reset();  // destroying a closed port is harmless
  EXPECT_TRUE(again.port->isOpen());
}

TEST(PortOpen, RefusedNamesOpenNothing) {
  const DeviceMap map("[ports]\n");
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
  port.close();
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  std::uint32_t mask = 0;
  char byte = 0;
  EXPECT_EQ(port.getCommState(dcb), Status::closed);
  EXPECT_EQ(port.setCommTimeouts(timeouts), Status::closed);
  EXPECT_EQ(port.purgeComm(PURGE_RXCLEAR), Status::closed);
  EXPECT_EQ(port.clearCommError(nullptr, nullptr), Status::closed);
  EXPECT_EQ(port.waitCommEvent(mask, 0), Status::closed);
  EXPECT_EQ(port.startRead(&byte, 1).status, Status::closed);
  EXPECT_EQ(port.write(&byte, 1, 100).status, Status::closed);
  EXPECT_EQ(port.transmitCommChar('x'), Status::closed);
}

}  // namespace
}  // namespace brevix::platform::serial
