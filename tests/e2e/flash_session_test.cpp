// The installed qarm_flash, run as a user runs it in a shell or a script,
// on the simulated programmers: each command's main path, the failures
// with their exit status and message, --json read back, three programmers
// at once, and the window program holding the programmer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window/resource_ids.h"
#include "session_support.h"
#include "tests/cli/flat_json.h"

namespace brevix::e2e {
namespace {

using testing::JsonObject;
using testing::ParseFlatJson;
using Clock = std::chrono::steady_clock;

constexpr std::size_t k2M = 2 * 1024 * 1024;
constexpr auto kRunBound = std::chrono::seconds(120);

Bytes Pattern(std::size_t size, int seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 11 + (i >> 10) + seed) % 253);
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct FlashRun {
  int exitCode = -1;  // -1: killed at the bound
  std::string out;
  std::string err;
};

// Waits for `pid` until the bound; the pidfd wakes the wait when it ends.
std::optional<int> WaitFor(pid_t pid) {
  const Clock::time_point deadline = Clock::now() + kRunBound;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::optional<int> status;
  for (;;) {
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == pid) {
      status = s;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watch{pidfd, POLLIN, 0};
    ::poll(pidfd >= 0 ? &watch : nullptr, pidfd >= 0 ? 1 : 0, static_cast<int>(pidfd >= 0 ? left : std::min(left, 50L)));
  }
  if (pidfd >= 0) ::close(pidfd);
  return status;
}

class InstalledFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = box_.Folder("work");
    WriteBytes(box_.Root() / "plug", {});
  }

  void Chip(const Bytes& content, const std::string& name = "chip.bin") { WriteBytes(box_.Root() / name, content); }

  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
        "HOME=" + (box_.Root() / "home").string(),
        "XDG_RUNTIME_DIR=" + (box_.Root() / "runtime").string(),
        // Installed, it would look for hardware; the tests run on the simulator.
        "OSTRAVE_BACKEND=sim",
        "OSTRAVE_SIM_CHIP=" + (box_.Root() / "chip.bin").string(),
        "OSTRAVE_SIM_PLUG=" + (box_.Root() / "plug").string(),
    };
    for (const auto& [name, value] : extra_) {
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      env.push_back(name + "=" + value);
    }
    return env;
  }

  // qarm_flash with `arguments` in the work folder; stdout and stderr apart.
  FlashRun Flash(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(kPrefix / "bin/qarm_flash").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::vector<std::string> env = Environment();
    const fs::path outPath = box_.Root() / "flash.out";
    const fs::path errPath = box_.Root() / "flash.err";
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(work_.c_str()) != 0) {
        ::_exit(126);
      }
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    FlashRun run;
    if (pid < 0) return run;
    const std::optional<int> status = WaitFor(pid);
    if (!status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(*status)) {
      run.exitCode = WEXITSTATUS(*status);
    }
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
  }

  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Sandbox box_;
  fs::path work_;
  std::vector<std::pair<std::string, std::string>> extra_;
};

TEST_F(InstalledFlash, DetectWriteReadVerifyAsInTheReadme) {
  Chip(Bytes(k2M, 0x00));  // written before: write erases what differs
  const Bytes image = Pattern(k2M, 1);
  WriteBytes(work_ / "bios.bin", image);

  FlashRun detect = Flash({"detect"});
  EXPECT_EQ(detect.exitCode, 0) << detect.err;
  EXPECT_EQ(detect.out,
            "W25X16  JEDEC EF3015  2 MiB (25X16)  3.3 V  not protected\nprogrammer: simulated, no SPI clock of its own\n");
  EXPECT_EQ(detect.err, "");

  FlashRun write = Flash({"write", "bios.bin"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(write.out.rfind("wrote bios.bin: ", 0), 0u) << write.out;
  EXPECT_NE(write.out.find(" of 2 MiB differed; erased "), std::string::npos) << write.out;
  EXPECT_NE(write.out.find(", burned 2 MiB, verified 2 MiB in "), std::string::npos) << write.out;
  EXPECT_EQ(write.err, "");  // not a terminal: no progress
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), image);

  FlashRun read = Flash({"read", "copy.bin"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(ReadBytes(work_ / "copy.bin"), image);

  FlashRun verify = Flash({"verify", "bios.bin"});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;

  FlashRun erase = Flash({"-q", "erase"});
  EXPECT_EQ(erase.exitCode, 0) << erase.err;
  FlashRun blank = Flash({"blank"});
  EXPECT_EQ(blank.exitCode, 0) << blank.err;
  EXPECT_EQ(blank.out, "the chip is empty (2 MiB)\n");

  FlashRun json = Flash({"--json", "detect"});
  const std::optional<JsonObject> object = ParseFlatJson(json.out);
  ASSERT_TRUE(object) << json.out;
  EXPECT_EQ(std::get<std::string>(object->at("name")), "W25X16");
  EXPECT_EQ(std::get<std::string>(object->at("jedec")), "EF3015");
  EXPECT_EQ(std::get<double>(object->at("size")), static_cast<double>(k2M));
  EXPECT_FALSE(std::get<bool>(object->at("protected")));
  // No product data file was needed, and the work folder got nothing of
  // the window program's (no z_orn*.dll, no log.txt).
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"bios.bin", "copy.bin"}));
}

TEST_F(InstalledFlash, TheSimulatedCh341aTakesTheSameCommands) {
  const Bytes image = Pattern(262144, 2);
  WriteBytes(work_ / "small.bin", image);
  Chip(Bytes(262144, 0xFF), "ch341a.bin");
  extra_ = {{"OSTRAVE_CH341A_SIM_CHIP", (box_.Root() / "ch341a.bin").string()}};
  FlashRun write = Flash({"--backend", "ch341a", "--json", "write", "small.bin"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  const std::optional<JsonObject> object = ParseFlatJson(write.out);
  ASSERT_TRUE(object) << write.out;
  EXPECT_TRUE(std::get<bool>(object->at("ok")));
  EXPECT_EQ(std::get<double>(object->at("bytes")), 262144.0);
  EXPECT_EQ(ReadBytes(box_.Root() / "ch341a.bin"), image);
  EXPECT_EQ(Flash({"--backend", "ch341a", "verify", "small.bin"}).exitCode, 0);
}

// Installed and told nothing, qarm_flash takes the attached hardware: here
// a simulated CH347 beside the simulated programmer of the build tree. It
// writes a 16 MiB chip at the fastest and the slowest clock (a write of
// the simulator costs seconds of its polling), and verifies it at each
// clock; the verify's modelled time shows that the clock asked for is the
// one the bytes ran at.
TEST_F(InstalledFlash, AutoFindsTheCh347AndRunsAtTheClockAskedFor) {
  constexpr std::size_t k16M = 16u << 20;
  const Bytes image = Pattern(k16M, 5);
  WriteBytes(work_ / "big.bin", image);
  const fs::path report = box_.Root() / "ch347.report";
  extra_ = {{"OSTRAVE_BACKEND", ""},
            {"OSTRAVE_CH347_SIM_CHIP", (box_.Root() / "ch347.bin").string()},
            {"OSTRAVE_SIM_JEDEC", "EF4018"},
            {"OSTRAVE_CH347_SIM_REPORT", report.string()}};
  const std::vector<std::pair<std::string, double>> clocks = {{"60", 60e6},   {"30", 30e6},     {"15", 15e6},
                                                              {"7.5", 7.5e6}, {"3.75", 3.75e6}, {"1.875", 1.875e6}};
  for (const auto& [mhz, hertz] : clocks) {
    SCOPED_TRACE("--clock " + mhz);
    if (mhz == "60" || mhz == "1.875") {
      Chip(Bytes(k16M, 0xFF), "ch347.bin");
      const FlashRun write = Flash({"-q", "--clock", mhz, "write", "big.bin"});
      ASSERT_EQ(write.exitCode, 0) << write.err;
      EXPECT_EQ(ReadBytes(box_.Root() / "ch347.bin"), image);
    }
    fs::remove(report);
    const FlashRun verify = Flash({"-q", "--clock", mhz, "verify", "big.bin"});
    ASSERT_EQ(verify.exitCode, 0) << verify.err;
    const std::vector<std::string> lines = Lines(ReadText(report));
    ASSERT_EQ(lines.size(), 1u);
    double seconds = 0;
    unsigned long long transfers = 0, spiBytes = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "modelled_seconds=%lf usb_transfers=%llu spi_bytes=%llu", &seconds,
                          &transfers, &spiBytes),
              3)
        << lines[0];
    const double atClock = static_cast<double>(spiBytes) * 8.0 / hertz;
    EXPECT_GE(seconds, atClock);
    EXPECT_LT(seconds, 2.0 * atClock) << "slower than half the clock asked for";
  }

  // A verify that fails at a fast clock points at the clock; at a slow one
  // it does not.
  Bytes changed = image;
  changed[k16M / 2] ^= 0x5A;
  WriteBytes(work_ / "big.bin", changed);
  const FlashRun fast = Flash({"-q", "--clock", "60", "verify", "big.bin"});
  EXPECT_EQ(fast.exitCode, 1);
  EXPECT_NE(fast.err.find("at 60 MHz a slower clock may help: try --clock 30"), std::string::npos) << fast.err;
  const FlashRun slow = Flash({"-q", "--clock", "15", "verify", "big.bin"});
  EXPECT_EQ(slow.exitCode, 1);
  EXPECT_EQ(slow.err.find("clock"), std::string::npos) << slow.err;
}

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  bool unplugged;
  const char* status;  // OSTRAVE_SIM_STATUS; "" for none
  int exitCode;
  const char* error;   // the one line on stderr
};

class InstalledFlashFailure : public InstalledFlash, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstalledFlashFailure, EndsWithItsStatusAndOneLine) {
  const FailureCase& c = GetParam();
  const Bytes chip = Pattern(k2M, 3);
  Chip(chip);
  WriteBytes(work_ / "image.bin", Pattern(k2M, 4));
  WriteBytes(work_ / "big.bin", Pattern(k2M + 1, 5));
  if (c.unplugged) fs::remove(box_.Root() / "plug");
  if (*c.status != '\0') extra_ = {{"OSTRAVE_SIM_STATUS", c.status}};

  const FlashRun run = Flash(c.arguments);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.err, std::string("qarm_flash: ") + c.error + "\n");
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), chip);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstalledFlashFailure,
    ::testing::Values(
        FailureCase{"no_programmer", {"write", "image.bin"}, true, "", 3,
                    "no programmer answers: check that it is plugged in (a CH341A needs its jumper on SPI/I2C)"},
        FailureCase{"protected", {"erase"}, false, "0x1C", 1,
                    "the chip is write-protected (chip erase refused: block protection is on (status register "
                    "0x1C, 0x000000-0x1FFFFF protected): clear protection first): run 'qarm_flash protect --clear' "
                    "first, or pass --unprotect to clear it for this command and put it back afterwards"},
        FailureCase{"larger_than_the_chip", {"write", "big.bin"}, false, "", 1,
                    "big.bin (2097153 bytes) is larger than the chip (2 MiB): nothing was changed; pass --yes to burn "
                    "its first 2 MiB and leave the rest out"},
        FailureCase{"missing_file", {"write", "gone.bin"}, false, "", 2, "gone.bin cannot be read: No such file or directory"},
        FailureCase{"wrong_usage", {"write"}, false, "", 2, "write needs a FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstalledFlash, NoChipAndAVerifyThatFindsDifferences) {
  WriteBytes(work_ / "image.bin", Pattern(k2M, 6));
  const FlashRun noChip = Flash({"detect"});  // no chip file: an empty socket
  EXPECT_EQ(noChip.exitCode, 1);
  EXPECT_EQ(noChip.err, "qarm_flash: no chip answers: check that it sits in the socket, pin 1 as marked\n");

  Bytes chip = Pattern(k2M, 6);
  for (std::size_t at : {0x10u, 0x1A2Bu, 0x1FFFFFu}) chip[at] ^= 0x5A;
  Chip(chip);
  const FlashRun verify = Flash({"verify", "image.bin"});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(verify.err, "qarm_flash: 3 bytes differ between image.bin and the chip: write it again\n");
  const Bytes image = Pattern(k2M, 6);
  std::vector<std::string> expected;
  for (std::size_t at : {0x10u, 0x1A2Bu, 0x1FFFFFu}) {
    char line[64];
    std::snprintf(line, sizeof line, "%06zXh  file %02X  chip %02X", at, image[at], chip[at]);
    expected.push_back(line);
  }
  EXPECT_EQ(Lines(verify.out), expected);

  const FlashRun json = Flash({"--json", "verify", "image.bin"});
  const std::optional<JsonObject> object = ParseFlatJson(json.out);
  ASSERT_TRUE(object) << json.out;
  EXPECT_FALSE(std::get<bool>(object->at("ok")));
  EXPECT_EQ(std::get<double>(object->at("differences")), 3.0);
  EXPECT_EQ(std::get<std::string>(object->at("error")), "3 bytes differ between image.bin and the chip: write it again");
}

TEST_F(InstalledFlash, ThreeProgrammersWriteOneImage) {
  std::string chips;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "gang" + std::to_string(i) + ".bin";
    Chip(Pattern(k2M, 10 + i), name);
    chips += (i != 0 ? ":" : "") + (box_.Root() / name).string();
  }
  extra_ = {{"OSTRAVE_SIM_CHIP", chips}};
  const Bytes image = Pattern(k2M, 20);
  WriteBytes(work_ / "bios.bin", image);

  const FlashRun run = Flash({"--all", "--json", "write", "bios.bin"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::optional<JsonObject> object = ParseFlatJson(lines[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(object) << lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::get<double>(object->at("device")), i);
    EXPECT_EQ(std::get<std::string>(object->at("command")), "write");
    EXPECT_TRUE(std::get<bool>(object->at("ok")));
    EXPECT_EQ(std::get<double>(object->at("bytes")), static_cast<double>(k2M));
    EXPECT_EQ(ReadBytes(box_.Root() / ("gang" + std::to_string(i) + ".bin")), image);
  }
}

// Waits until `name` appears in `folder`, within the bound.
bool WaitForFile(const fs::path& folder, const std::string& name) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  const Clock::time_point deadline = Clock::now() + kRunBound;
  bool found = fs::exists(folder / name);
  while (!found) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    found = fs::exists(folder / name);
  }
  ::close(watch);
  return found;
}

// While the window program runs, it holds the programmer: qarm_flash says
// so and leaves the chip alone; once the window is closed it works.
TEST_F(InstalledFlash, TheWindowProgramHoldsTheProgrammer) {
  const Bytes chip = Pattern(k2M, 7);
  Chip(chip);
  EXPECT_EQ(box_.RunTool({"qarm_mkud", "QB-E2E-0001", "QARMTam.ud"}, work_), 0);
  const fs::path signals = box_.Folder("signals");
  const std::string script = "wait-text " + std::to_string(app::IDC_STATUS) +
                             " device connected，find2MBchip\n"
                             "touch " + (signals / "window-up").string() + "\n"
                             "wait-file " + (signals / "flash-done").string() + "\n"
                             "close\n";
  ProgramRun window;
  std::thread windowThread([&] { window = box_.Run(work_, script); });
  const bool up = WaitForFile(signals, "window-up");
  FlashRun held;
  if (up) held = Flash({"erase"});
  WriteBytes(signals / "flash-done", {});
  windowThread.join();

  ASSERT_TRUE(up) << window.Describe();
  EXPECT_TRUE(window.ScriptDone()) << window.Describe();
  EXPECT_EQ(held.exitCode, 3);
  EXPECT_EQ(held.err,
            "qarm_flash: the programmer is in use: qarm_brevix (or another qarm_flash) holds it; close that and try "
            "again, or give --wait SECONDS\n");
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), chip);
  EXPECT_EQ(Flash({"erase"}).exitCode, 0);
}


// --- the write of changed blocks and regions, as a script runs them ----------------

// The image the chip holds already is compared and left alone; one changed
// block is all that is erased; --full erases it all as before.
TEST_F(InstalledFlash, WriteTouchesOnlyTheBlocksThatDiffer) {
  const Bytes image = Pattern(k2M, 8);
  Chip(image);
  WriteBytes(work_ / "bios.bin", image);
  FlashRun same = Flash({"write", "bios.bin"});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out.rfind("the chip holds bios.bin already: 2 MiB compared, nothing written in ", 0), 0u) << same.out;

  Bytes changed = image;
  for (std::size_t i = 0x30000; i < 0x40000; ++i) changed[i] = static_cast<std::uint8_t>(~changed[i]);
  WriteBytes(work_ / "bios.bin", changed);
  FlashRun json = Flash({"--json", "write", "bios.bin"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const std::optional<JsonObject> object = ParseFlatJson(json.out);
  ASSERT_TRUE(object) << json.out;
  EXPECT_EQ(std::get<double>(object->at("erased")), 65536.0);
  EXPECT_EQ(std::get<double>(object->at("burned")), 65536.0);
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), changed);

  FlashRun full = Flash({"write", "--full", "bios.bin"});
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out.rfind("wrote bios.bin: 2 MiB erased, burned and verified in ", 0), 0u) << full.out;
}

TEST_F(InstalledFlash, RegionsByOffsetAndByLayout) {
  const Bytes chip = Pattern(k2M, 9);
  Chip(chip);
  Bytes expected = chip;
  const Bytes part = Pattern(5000, 10);
  WriteBytes(work_ / "part.bin", part);

  // A region off the sectors: write keeps the bytes around it.
  FlashRun write = Flash({"write", "--offset", "0x10100", "part.bin"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  std::copy(part.begin(), part.end(), expected.begin() + 0x10100);
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), expected);
  EXPECT_EQ(Flash({"verify", "--offset", "65792", "part.bin"}).exitCode, 0);
  FlashRun read = Flash({"read", "--offset", "0x10100", "--length", "5000", "back.bin"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(ReadBytes(work_ / "back.bin"), part);

  // An erase must start and end on the erase blocks.
  FlashRun refused = Flash({"erase", "--offset", "0x10100", "--length", "5000"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err,
            "qarm_flash: 010100h-011487h does not start and end on the chip's 4 KiB erase blocks: erase the blocks it "
            "touches (--offset 0x10000 --length 0x2000), or use write, which keeps the bytes around it; nothing was "
            "changed\n");
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), expected);
  EXPECT_EQ(Flash({"-q", "erase", "--offset", "0x10000", "--length", "0x2000"}).exitCode, 0);
  std::fill(expected.begin() + 0x10000, expected.begin() + 0x12000, 0xFF);
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), expected);
  EXPECT_EQ(Flash({"blank", "--offset", "0x10000", "--length", "0x2000"}).exitCode, 0);

  // Named regions of a whole-chip image.
  WriteBytes(work_ / "layout.txt", {});
  std::ofstream(work_ / "layout.txt") << "00000000:0000ffff boot\n00100000:001fffff data\n";
  const Bytes whole = Pattern(k2M, 11);
  WriteBytes(work_ / "whole.bin", whole);
  FlashRun named = Flash({"write", "--layout", "layout.txt", "--region", "data", "whole.bin"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  std::copy(whole.begin() + 0x100000, whole.end(), expected.begin() + 0x100000);
  EXPECT_EQ(ReadBytes(box_.Root() / "chip.bin"), expected);
  FlashRun boot = Flash({"read", "--layout", "layout.txt", "--region", "boot", "boot.bin"});
  EXPECT_EQ(boot.exitCode, 0) << boot.err;
  Bytes file(k2M, 0xFF);
  std::copy(expected.begin(), expected.begin() + 0x10000, file.begin());
  EXPECT_EQ(ReadBytes(work_ / "boot.bin"), file);

  std::ofstream(work_ / "bad.txt") << "00000000:0000ffff boot\n00010000 data\n";
  FlashRun bad = Flash({"read", "--layout", "bad.txt", "--region", "boot", "x.bin"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err,
            "qarm_flash: the layout bad.txt: line 2: '00010000' is not start:end in hex (00010000:0001ffff)\n");
  FlashRun past = Flash({"read", "--offset", "0x1ff000", "--length", "0x2000", "x.bin"});
  EXPECT_EQ(past.exitCode, 2);
  EXPECT_EQ(past.err, "qarm_flash: 1FF000h-200FFFh reaches past the chip's end (2 MiB, up to 1FFFFFh): nothing was "
                      "changed\n");
}

}  // namespace
}  // namespace brevix::e2e
