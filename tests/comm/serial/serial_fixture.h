// Common ground of the serial channel's tests: pseudo-terminals whose
// master end the test holds, a device map that points COM names at their
// slaves, a recorder for polled-transfer callbacks, and fixtures that open
// channels through the exports and, for polled transfers, run the window's
// timer on a virtual clock that the test advances.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "comm/misc_comm_api.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace brevix::comm::test {

// Bounds every wait of these tests; a fault shows as a failure, not a hang.
constexpr int kPatienceMs = 10000;

constexpr std::uint32_t ErrorId(std::uint16_t moduleCode, std::uint32_t messageId) {
  return (static_cast<std::uint32_t>(moduleCode) << 16) | messageId;
}

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }
  bool Send(std::string_view bytes);
  // Up to `count` bytes, waiting at most `waitMs` for all of them.
  std::string Receive(std::size_t count, int waitMs = kPatienceMs);
  // Whatever has arrived, without waiting.
  std::string ReceiveAvailable();
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

// A device map with a [ports] section, named by BREVIX_DEVICE_MAP while alive.
class DeviceMapFile {
 public:
  explicit DeviceMapFile(const std::map<std::string, std::string>& ports);
  DeviceMapFile(const DeviceMapFile&) = delete;
  DeviceMapFile& operator=(const DeviceMapFile&) = delete;

 private:
  brevix::test::TempDir folder_{"comm-serial-test"};
  std::string path_ = folder_.file("devices.ini");
  brevix::test::ScopedEnv variable_{"BREVIX_DEVICE_MAP", path_};
};

struct PollCall {
  std::uint16_t tag;
  std::uint32_t code;
  std::uint32_t count;
  std::int32_t remaining;
  platform::ThreadId thread;

  bool operator==(const PollCall& other) const {
    return tag == other.tag && code == other.code && count == other.count &&
           remaining == other.remaining;
  }
};
void PrintTo(const PollCall& call, std::ostream* out);

// Expected calls are written without the thread.
inline PollCall Call(std::uint16_t tag, std::uint32_t code, std::uint32_t count,
                     std::int32_t remaining) {
  return {tag, code, count, remaining, 0};
}

// Every call of RecordingCallback() since the last TakePollCalls().
MISCCallback RecordingCallback();
std::vector<PollCall> TakePollCalls();

// A channel named COM3 on a fresh pseudo-terminal, message boxes off.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // COM3 with these queue sizes; fails the test when it does not open.
  std::int32_t OpenCom3(std::uint32_t inQueueSize = 4096, std::uint32_t outQueueSize = 4096);
  // Until the channel's input queue holds `count` bytes (bounded, real time).
  bool WaitForInput(std::int32_t handle, std::uint32_t count);
  std::uint32_t InputQueue(std::int32_t handle);
  std::uint32_t OutputQueue(std::int32_t handle);

  PseudoTerminal pty_;
  std::unique_ptr<DeviceMapFile> map_;
  std::vector<std::int32_t> handles_;  // closed at the end

 private:
  std::uint32_t previousErrorMode_ = 0;
};

// Polled transfers: the test thread owns the notification window and moves
// its timer by advancing the virtual clock one poll period at a time.
class PolledSerialTest : public SerialTest {
 protected:
  static constexpr std::uint32_t kPollPeriodMs = 100;
  static constexpr std::uint16_t kTag = 0x4A7;

  // Lets the window take what was posted to it.
  void Dispatch();
  // One poll period passes, then the window runs its timer.
  void Tick();

  platform::VirtualClock clock_{1000};
  platform::ScopedProcessClock clockScope_{clock_};
};

}  // namespace brevix::comm::test
