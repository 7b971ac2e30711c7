// Which names are ports and which device each one reaches.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/serial/port_names.h"
#include "tests/platform/serial/pseudo_terminal.h"

namespace brevix::platform::serial {
namespace {

using testing::DeviceMap;
using testing::ScopedEnv;
using testing::TempDir;

TEST(PortNames, OnlyComWithANumberFrom1To256) {
  const struct {
    const char* name;
    // The expected number, where 0 means the name is no port. Leading zeros are refused, so COM03
    // is not another spelling of COM3; only the case of the letters is free.
    int number;
  } cases[] = {
      {"COM1", 1},     {"com3", 3},      {"CoM12", 12},  {"COM256", 256}, {"COM0", 0},
      {"COM257", 0},   {"COM03", 0},     {"COM", 0},     {"COM3x", 0},    {"COM3:", 0},
      {" COM3", 0},    {"COM-1", 0},     {"COM1000", 0}, {"LPT1", 0},     {"USB0", 0},
      {"/dev/ttyS0", 0}, {"COM1/../x", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}

TEST(PortNames, DefaultDeviceIsTtySOfNMinus1) {
  // The section is there but empty, so the names fall through to the default device. COM numbers
  // start at 1 and ttyS at 0: COM256 becomes ttyS255.
  const DeviceMap map("[ports]\n");
  std::string path;
  ASSERT_EQ(resolvePortName("COM3", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyS2");
  ASSERT_EQ(resolvePortName("com1", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyS0");
  ASSERT_EQ(resolvePortName("COM256", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyS255");
}

TEST(PortNames, MapEntriesWinWithKeysInAnyCase) {
  // The wrong COM3 comes first, under another section, so a lookup that ignored sections would
  // find it. The real section is spelled [Ports], its first entry has spaces around the equals
  // sign, and a comment line precedes it all.
  const DeviceMap map(
      "; adapters\n"
      "[other]\nCOM3=/dev/wrong\n"
      "[Ports]\n"
      "com3 = /dev/ttyUSB0\n"
      "COM4=/dev/serial/by-id/usb-FTDI_A1-if00-port0\n");
  std::string path;
  ASSERT_EQ(resolvePortName("COM3", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyUSB0");
  ASSERT_EQ(resolvePortName("cOm4", path), Status::ok);
  EXPECT_EQ(path, "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
  // A map with entries for other ports does not switch off the default for COM5.
  ASSERT_EQ(resolvePortName("COM5", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyS4");
}

TEST(PortNames, RefusedNamesAndEntries) {
  const DeviceMap map("[ports]\nCOM2=ttyUSB0\nCOM6=\n");
  // The output starts with a marker, so the last check shows that no refusal along the way wrote
  // to it.
  std::string path = "untouched";
  EXPECT_EQ(resolvePortName("COM0", path), Status::badName);
  EXPECT_EQ(resolvePortName("COM257", path), Status::badName);
  EXPECT_EQ(resolvePortName("/dev/ttyS0", path), Status::badName);
  EXPECT_EQ(resolvePortName("../COM1", path), Status::badName);
  // A relative or empty entry is refused rather than falling back to ttyS.
  EXPECT_EQ(resolvePortName("COM2", path), Status::badMapEntry);
  EXPECT_EQ(resolvePortName("COM6", path), Status::badMapEntry);
  EXPECT_EQ(path, "untouched");
}

TEST(PortNames, MissingMapMeansDefaults) {
  // A map file that does not exist is no error: the name resolves as if the map had no entries.
  const ScopedEnv map("BREVIX_DEVICE_MAP", "/nonexistent/brevix/devices.ini");
  std::string path;
  ASSERT_EQ(resolvePortName("COM9", path), Status::ok);
  EXPECT_EQ(path, "/dev/ttyS8");
}

TEST(PortNames, MapLocationFollowsTheEnvironment) {
  const TempDir config;
  ASSERT_FALSE(config.path().empty());
  {
    // With the direct override absent, XDG_CONFIG_HOME is the next choice. It gives only the
    // directory; brevix/devices.ini is appended.
    const ScopedEnv map("BREVIX_DEVICE_MAP", nullptr);
    const ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(deviceMapPath(), config.path() + "/brevix/devices.ini");
    std::filesystem::create_directories(config.path() + "/brevix");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the name is resolved.
    std::ofstream(config.path() + "/brevix/devices.ini") << "[ports]\nCOM8=/dev/ttyACM0\n";
    std::string path;
    ASSERT_EQ(resolvePortName("COM8", path), Status::ok);
    EXPECT_EQ(path, "/dev/ttyACM0");
  }
  {
    const ScopedEnv map("BREVIX_DEVICE_MAP", nullptr);
    const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // HOME is the last choice, and here .config is added before the same relative path.
    const ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(deviceMapPath(), "/home/someone/.config/brevix/devices.ini");
  }
  // The override names the file itself, so nothing is appended to it.
  const ScopedEnv map("BREVIX_DEVICE_MAP", "/etc/brevix-test.ini");
  EXPECT_EQ(deviceMapPath(), "/etc/brevix-test.ini");
}

}  // namespace
}  // namespace brevix::platform::serial
