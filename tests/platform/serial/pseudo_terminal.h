// Test helpers: a pseudo-terminal whose master end the test holds, a device
// map that points a COM name at its slave, and bounded waits on both ends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/serial/port.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace brevix::platform::serial::testing {

// Every wait in these tests is bounded by this; a fault shows as a failure
// after it, never as a hang.
inline constexpr int kPatienceMs = 10000;
// For waits that only a fault would let run out (the test then fails on the
// harness's own time-out instead of passing slowly).
inline constexpr std::uint32_t kForeverMs = 600000;

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }
  bool send(std::string_view bytes);
  // Up to `count` bytes, waiting at most `waitMs` for all of them.
  std::string receive(std::size_t count, int waitMs = kPatienceMs);
  // Whatever is there now, without waiting.
  std::string receiveAvailable();
  void closeMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

using brevix::test::ScopedEnv;
using brevix::test::TempDir;

// A device map file with `contents`, named by BREVIX_DEVICE_MAP while alive.
class DeviceMap {
 public:
  explicit DeviceMap(const std::string& contents);
  DeviceMap(const DeviceMap&) = delete;
  DeviceMap& operator=(const DeviceMap&) = delete;
  const std::string& path() const { return path_; }

 private:
  TempDir dir_{"brevix-devices"};
  std::string path_ = dir_.file("devices.ini");
  ScopedEnv variable_{"BREVIX_DEVICE_MAP", path_};
};

// Until the port's input queue holds `count` bytes (bounded).
bool waitForInput(Port& port, std::uint32_t count);
// Until thread `tid` sleeps in the kernel: it has reached its wait.
bool waitUntilSleeping(pid_t tid);
pid_t currentThreadId();

// A port named COM7 on a fresh pseudo-terminal.
class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override;

  PseudoTerminal pty_;
  std::unique_ptr<DeviceMap> map_;
  std::unique_ptr<Port> port_;
};

}  // namespace brevix::platform::serial::testing
