// The installed programs on programmers emulated at the kernel's USB
// interface (scripts/with-usb-devices): the real CH341A, CH347 and FT232H
// back ends and the system's libusb, as with hardware. qarm_flash writes,
// reads and verifies through each, picks the CH347, else the FTDI adapter,
// when more kinds are there and stops cleanly when the programmer is
// pulled; the window runs Auto and Read on a CH341A and on an FT232H, and
// follows a programmer plugged in and pulled out through udev.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "session_support.h"

extern char** environ;

namespace brevix::e2e {
namespace {

using app::IDC_FILE_NAME;
using app::IDC_STATUS;

constexpr std::size_t k128K = 128 * 1024;
const fs::path kHost = USBFS_HOST;

std::string Id(int id) { return std::to_string(id); }

Bytes Pattern(std::size_t size, int seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9) + seed) % 251);
  return bytes;
}

struct ToolRun {
  int exitCode = -1;
  std::string err;
};

class InstalledOverUsb : public ::testing::Test {
 protected:
  // COMMAND under the emulation with `programmers` ("--ch341a", file, ...);
  // the run is bounded by the host's own `timeout`.
  ToolRun Emulated(const std::vector<std::string>& programmers, const std::vector<std::string>& command,
               const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{"/usr/bin/timeout", "240", kHost.string()};
    argv.insert(argv.end(), programmers.begin(), programmers.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + (box_.Root() / "home").string(),
                                 "XDG_RUNTIME_DIR=" + (box_.Root() / "runtime").string()};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const fs::path errPath = box_.Root() / "err.txt";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data()) == 0) {
      int status = 0;
      if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&files);
    run.err = ReadText(errPath);
    return run;
  }

  std::string Flash() const { return (kPrefix / "bin/qarm_flash").string(); }

  Sandbox box_;
};

class FlashOverUsb : public InstalledOverUsb, public ::testing::WithParamInterface<const char*> {};

TEST_P(FlashOverUsb, WritesReadsAndVerifiesThroughTheRealBackEndAndLibusb) {
  const std::string kind = GetParam();
  const fs::path chip = box_.Root() / "chip.bin";
  const fs::path image = box_.Root() / "image.bin";
  const fs::path back = box_.Root() / "back.bin";
  WriteBytes(chip, Bytes(k128K, 0x00));  // written before: write erases first
  WriteBytes(image, Pattern(k128K, kind.size()));
  const std::vector<std::string> attached{"--" + kind, chip.string()};

  ToolRun write = Emulated(attached, {Flash(), "--backend", kind, "-q", "write", image.string()},
                       {"LIBUSB_DEBUG=4"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_NE(write.err.find("submit_bulk_transfer"), std::string::npos) << "libusb's own back end did not run";
  EXPECT_TRUE(ReadBytes(chip) == ReadBytes(image));

  ToolRun read = Emulated(attached, {Flash(), "--backend", kind, "-q", "read", back.string()});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_TRUE(ReadBytes(back) == ReadBytes(image));

  ToolRun verify = Emulated(attached, {Flash(), "--backend", kind, "-q", "verify", image.string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  Bytes worn = ReadBytes(chip);
  worn[0x1234] ^= 0x10;
  WriteBytes(chip, worn);
  ToolRun differs = Emulated(attached, {Flash(), "--backend", kind, "-q", "verify", image.string()});
  EXPECT_EQ(differs.exitCode, 1) << differs.err;
  EXPECT_NE(differs.err.find("differs"), std::string::npos) << differs.err;
}

// Pulled once 30000 bytes crossed its SPI bus: the read fails, says so and
// leaves no file.
TEST_P(FlashOverUsb, AReadWhoseProgrammerIsPulledFailsAndWritesNothing) {
  const std::string kind = GetParam();
  const fs::path chip = box_.Root() / "chip.bin";
  const fs::path back = box_.Root() / "back.bin";
  WriteBytes(chip, Pattern(k128K, 5));
  ToolRun read = Emulated({"--" + kind, chip.string(), "--unplug-after-bytes", "30000"},
                      {Flash(), "--backend", kind, "-q", "read", back.string()});
  EXPECT_EQ(read.exitCode, 1) << read.err;
  EXPECT_NE(read.err.find("plug the programmer in again"), std::string::npos) << read.err;
  EXPECT_FALSE(fs::exists(back));
}

INSTANTIATE_TEST_SUITE_P(Programmers, FlashOverUsb, ::testing::Values("ch341a", "ch347", "ft232h"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Reads the terminal until its output holds `wanted` (or it closes, or
// the bound passes); what it read is kept in `seen`.
bool ReadUntil(int terminal, const std::string& wanted, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd in{terminal, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Ctrl+C at a terminal reaches the whole foreground group, the command
// under the emulation too: it must get it once, not a second time from the
// emulation (qarm_flash takes a second Ctrl+C as "end at once", which
// would skip its careful stop).
TEST_F(InstalledOverUsb, ACtrlCAtTheTerminalReachesTheCommandOnce) {
  const fs::path chip = box_.Root() / "chip.bin";
  WriteBytes(chip, Bytes(k128K, 0xFF));
  const std::string script =
      "n=0; trap 'n=$((n+1)); echo got $n' INT; echo ready; "
      "while read line; do [ \"$line\" = done ] && break; done; echo count $n";
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No timeout(1) in between: it would pass the signal on once more.
    ::execl(kHost.c_str(), kHost.c_str(), "--ch341a", chip.c_str(), "--", "/bin/sh", "-c", script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  const bool ready = ReadUntil(terminal, "ready", seen);
  if (ready) {
    ASSERT_EQ(::write(terminal, "\x03", 1), 1);
    EXPECT_TRUE(ReadUntil(terminal, "got 1", seen)) << seen;
    ASSERT_EQ(::write(terminal, "done\n", 5), 5);
    EXPECT_TRUE(ReadUntil(terminal, "count ", seen)) << seen;
    ReadUntil(terminal, "\n", seen);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  ::close(terminal);
  ASSERT_TRUE(ready) << seen;
  EXPECT_NE(seen.find("count 1"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("got 2"), std::string::npos) << seen;
}

// The i-th chip file is the i-th programmer, in a program started after
// the devices came, as in one that saw them come.
TEST_F(InstalledOverUsb, TheDeviceNumberIsTheChipFilesPlace) {
  const fs::path first = box_.Root() / "first.bin";
  const fs::path second = box_.Root() / "second.bin";
  WriteBytes(first, Pattern(k128K, 1));
  WriteBytes(second, Pattern(k128K, 2));
  for (int device = 0; device < 2; ++device) {
    const fs::path out = box_.Root() / ("read" + Id(device) + ".bin");
    ToolRun read = Emulated({"--ch341a", first.string(), "--ch341a", second.string()},
                            {Flash(), "--backend", "ch341a", "--device", Id(device), "-q", "read", out.string()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(ReadBytes(out) == Pattern(k128K, device + 1)) << "device " << device;
  }
}

TEST_F(InstalledOverUsb, AutoWritesTheCh347WhenBothAreAttached) {
  const fs::path ch341a = box_.Root() / "ch341a.bin";
  const fs::path ch347 = box_.Root() / "ch347.bin";
  const fs::path image = box_.Root() / "image.bin";
  WriteBytes(ch341a, Bytes(k128K, 0xFF));
  WriteBytes(ch347, Bytes(k128K, 0xFF));
  WriteBytes(image, Pattern(k128K, 9));
  ToolRun write = Emulated({"--ch341a", ch341a.string(), "--ch347", ch347.string()},
                       {Flash(), "--backend", "auto", "-q", "write", image.string()});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_TRUE(ReadBytes(ch347) == ReadBytes(image));
  EXPECT_TRUE(ReadBytes(ch341a) == Bytes(k128K, 0xFF));
}

TEST_F(InstalledOverUsb, AutoWritesTheFtdiAdapterBeforeTheCh341a) {
  const fs::path ch341a = box_.Root() / "ch341a.bin";
  const fs::path ft232h = box_.Root() / "ft232h.bin";
  const fs::path image = box_.Root() / "image.bin";
  WriteBytes(ch341a, Bytes(k128K, 0xFF));
  WriteBytes(ft232h, Bytes(k128K, 0xFF));
  WriteBytes(image, Pattern(k128K, 7));
  ToolRun write = Emulated({"--ch341a", ch341a.string(), "--ft232h", ft232h.string()},
                           {Flash(), "--backend", "auto", "-q", "write", image.string()});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_TRUE(ReadBytes(ft232h) == ReadBytes(image));
  EXPECT_TRUE(ReadBytes(ch341a) == Bytes(k128K, 0xFF));
}

class WindowOverUsb : public InstalledOverUsb {
 protected:
  fs::path PreparedFolder() {
    const fs::path folder = box_.Folder("work");
    EXPECT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0001", "QARMTam.ud"}, folder), 0);
    return folder;
  }
  // The window's environment, its programmer the emulated one of `kind`.
  std::vector<std::pair<std::string, std::string>> On(const std::string& kind) const {
    return {{"OSTRAVE_BACKEND", kind}, {"OSTRAVE_SIM_CHIP", ""}};
  }
  std::vector<std::pair<std::string, std::string>> OnCh341a() const { return On("ch341a"); }
};

class WindowOverEachUsb : public WindowOverUsb, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowOverEachUsb, AutoAndRead) {
  const std::string kind = GetParam();
  const fs::path work = PreparedFolder();
  box_.InsertChip(Bytes(k128K, 0x00));
  const Bytes image = Pattern(k128K, 3);
  WriteBytes(box_.Root() / "firmware.bin", image);
  const fs::path chipCopy = box_.Root() / "chip-copy.bin";
  box_.RunUnder({kHost.string(), "--" + kind, box_.ChipPath().string(), "--"});
  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device connected，find128KBchip\n"
      "key Ctrl+O\n"
      "file " + (box_.Root() / "firmware.bin").string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " Open success\n"
      "key F9\n"
      "wait-text " + Id(IDC_STATUS) + " auto success...\n"
      "key F7\n"
      "wait-text " + Id(IDC_STATUS) + " read success！\n"
      "wait-text " + Id(IDC_FILE_NAME) + " chip dates\n"
      "key Ctrl+S\n"
      "file " + chipCopy.string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " file saved...\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script, On(kind));
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(ReadBytes(box_.ChipPath()) == image) << "Auto did not burn the image";
  EXPECT_TRUE(ReadBytes(chipCopy) == image) << "the saved chip dates differ from the chip";
}

INSTANTIATE_TEST_SUITE_P(Programmers, WindowOverEachUsb, ::testing::Values("ch341a", "ft232h"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The window hears through udev of the programmer plugged in after it
// started; pulled while a read runs, the read fails and the window looks
// again once the read ends: it finds it gone, without F5.
TEST_F(WindowOverUsb, FollowsAProgrammerPluggedInLaterAndPulledDuringARead) {
  const fs::path work = PreparedFolder();
  const fs::path plug = box_.Root() / "plug";
  box_.InsertChip(Pattern(k128K, 4));
  fs::remove(plug);
  box_.RunUnder({kHost.string(), "--ch341a", box_.ChipPath().string(), "--unplug-after-bytes", "40000", "--"});
  const std::string script =
      "wait-text " + Id(IDC_STATUS) + " device not connected...\n"
      "touch " + plug.string() + "\n"
      "wait-text " + Id(IDC_STATUS) + " device connected，find128KBchip\n"
      "key F7\n"
      "wait-text " + Id(IDC_STATUS) + " device not connected...\n"
      "close\n";
  const ProgramRun run = box_.Run(work, script, OnCh341a());
  ASSERT_TRUE(run.ScriptDone()) << run.Describe();
  EXPECT_TRUE(run.ended && run.exitCode == 0) << run.Describe();
  EXPECT_TRUE(ReadBytes(box_.ChipPath()) == Pattern(k128K, 4)) << "a read changed the chip";
}

}  // namespace
}  // namespace brevix::e2e
