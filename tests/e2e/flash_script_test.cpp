// The installed qarm_flash as a script on a production line runs it: the
// standard streams, a FILE of another size than the chip, a JSON object for
// every outcome, signals, file names as they are, the chip table, the
// version, progress into a log and a 1.8 V chip. Each run's exit status,
// stdout and stderr are looked at apart.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session_support.h"
#include "tests/cli/flat_json.h"

namespace brevix::e2e {
namespace {

using testing::JsonArray;
using testing::JsonObject;
using testing::ParseFlatJson;
using Clock = std::chrono::steady_clock;

constexpr std::size_t k2M = 2u << 20;
constexpr std::size_t k16M = 16u << 20;
// Finish and WaitForError each count a bound of this length from their own start, so a test with
// several runs can take longer than one bound.
constexpr auto kBound = std::chrono::seconds(120);

// The values stay in 0..250, so no byte is FF and a pattern never looks like erased flash. The i
// >> 11 term shifts the sequence by one at each 2 KiB: with seed 1, byte 0 is 1, byte 1 is 8 and
// byte 2048 is 14338 % 251 = 31. Seeds less than 251 apart give images that differ at each offset,
// so a comparison cannot pass by chance on the wrong image.
Bytes Pattern(std::size_t size, int seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + (i >> 11) + seed) % 251);
  return bytes;
}

// A newline at the end of the text adds no empty last line, so the count is that of the printed
// lines; empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Ran {
  int exitCode = -1;  // -1: it did not exit (killed at the bound, or by a signal)
  std::string out;
  std::string err;
};

class FlashScript : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = box_.Folder("work");
    tmp_ = box_.Folder("tmp");
    // The simulated programmer counts as plugged in while this file exists; a test removes it to
    // pull the plug.
    WriteBytes(box_.Root() / "plug", {});
  }

  fs::path Chip() const { return box_.Root() / "chip.bin"; }

  // The child's environment is built from nothing but PATH and the sandbox, so settings in the
  // shell that started the tests do not reach the program.
  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
        "HOME=" + (box_.Root() / "home").string(),
        "TMPDIR=" + tmp_.string(),
        "XDG_RUNTIME_DIR=" + box_.Folder("runtime").string(),
        "OSTRAVE_BACKEND=sim",
        "OSTRAVE_SIM_CHIP=" + Chip().string(),
        "OSTRAVE_SIM_PLUG=" + (box_.Root() / "plug").string(),
    };
    for (const auto& [name, value] : extra_) {
      // The earlier entry goes first, so the name stands in the block once and the test's value is
      // the one found. The "=" in the prefix keeps longer names that merely begin the same.
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      env.push_back(name + "=" + value);
    }
    return env;
  }

  std::string Program() const { return (kPrefix / "bin/qarm_flash").string(); }

  // Starts `argv` in the work folder, stdin from `in`, stdout and stderr
  // into files of their own (`tag` tells runs at once apart).
  pid_t Start(const std::vector<std::string>& argv, const fs::path& in = "/dev/null", const std::string& tag = "") {
    // The strings and pointer arrays are made before fork, so the child has little more to do than
    // system calls. The pointers in args and envp lead into argv and env, which must therefore not
    // change until execve has run.
    const std::vector<std::string> env = Environment();
    // Runs that overlap need different tags, or the later one would truncate the files of the
    // earlier.
    const fs::path out = box_.Root() / ("out" + tag);
    const fs::path err = box_.Root() / ("err" + tag);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The files are opened before chdir, so a relative `in` counts from the test's own folder.
      // O_TRUNC drops what an earlier run with this tag left.
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int i = ::open(in.c_str(), O_RDONLY);
      // A failed setup ends with 126 and a failed execve with 127, as in a shell, so neither looks
      // like a status these tests expect. _exit leaves without flushing the test program's own
      // buffers, which fork copied.
      if (o < 0 || e < 0 || i < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
          ::chdir(work_.c_str()) != 0) {
        ::_exit(126);
      }
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    // The caller owns the running child and must hand the pid to Finish, with the same tag, to
    // have it reaped.
    return pid;
  }

  // Polls every 10 ms, and at the bound kills the child and reaps it, so no run outlives its test
  // through here. Death by a signal leaves exitCode at -1; a test that expects 143 thus demands
  // that the program caught SIGTERM and exited by itself.
  Ran Finish(pid_t pid, const std::string& tag = "") {
    Ran ran;
    const Clock::time_point deadline = Clock::now() + kBound;
    int status = 0;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      ran.exitCode = WEXITSTATUS(status);
    }
    // Read only once the child has ended, when its output is complete.
    ran.out = ReadText(box_.Root() / ("out" + tag));
    ran.err = ReadText(box_.Root() / ("err" + tag));
    return ran;
  }

  // Takes the arguments by value because the program's path is put in front, where it serves as
  // both argv[0] and the path for execve. It blocks until the run ends, so a test that must act on
  // a running program calls Start instead.
  Ran Flash(std::vector<std::string> arguments, const fs::path& in = "/dev/null") {
    arguments.insert(arguments.begin(), Program());
    return Finish(Start(arguments, in));
  }

  // Waits, within the bound, until the run's stderr holds `text`.
  bool WaitForError(const std::string& text, const std::string& tag = "") const {
    // Looks only at the file, not at the process: a run that ends without the text costs the whole
    // bound before this returns false.
    const Clock::time_point deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
      if (ReadText(box_.Root() / ("err" + tag)).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The EXPECTs let the caller go on after a failure, since a function with a result cannot use
  // ASSERT; an empty object is then returned in place of the parsed one.
  static JsonObject OneObject(const Ran& ran) {
    const std::vector<std::string> lines = Lines(ran.out);
    EXPECT_EQ(lines.size(), 1u) << ran.out;
    std::optional<JsonObject> object = ParseFlatJson(lines.empty() ? "" : lines[0]);
    EXPECT_TRUE(object) << ran.out;
    return object.value_or(JsonObject{});
  }

  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before a test compares
    // them.
    std::sort(names.begin(), names.end());
    return names;
  }

  Sandbox box_;
  fs::path work_;
  fs::path tmp_;
  // Read at each Start: a change affects the runs started later, not those already going.
  std::vector<std::pair<std::string, std::string>> extra_;
};

// write - and verify - take the image from the standard input; read - gives
// the chip to the standard output, and its words go to stderr. A reader
// that stops early gets no more and leaves nothing in TMPDIR.
TEST_F(FlashScript, TheStandardStreamsStandForFile) {
  // Flash can only clear bits without an erase, so a chip full of 00 takes this image only if
  // write erases first.
  WriteBytes(Chip(), Bytes(k2M, 0x00));
  const Bytes image = Pattern(k2M, 1);
  WriteBytes(box_.Root() / "image.bin", image);

  const Ran write = Flash({"write", "-"}, box_.Root() / "image.bin");
  EXPECT_EQ(write.exitCode, 0) << write.err;
  // rfind with position 0 tests for a prefix; the figures and the time that follow are left open.
  EXPECT_EQ(write.out.rfind("wrote the standard input: ", 0), 0u) << write.out;
  EXPECT_EQ(ReadBytes(Chip()), image);
  EXPECT_EQ(Flash({"verify", "-"}, box_.Root() / "image.bin").exitCode, 0);

  const Ran read = Flash({"read", "-"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  // One stray word on stdout would break this equality, which is why the summary has to be on
  // stderr.
  EXPECT_TRUE(Bytes(read.out.begin(), read.out.end()) == image);
  EXPECT_EQ(read.err.rfind("read 2 MiB into the standard output in ", 0), 0u) << read.err;

  // Bash hands the argument after the script over as $0, here the program's path. head leaves
  // after 10 bytes and closes the pipe, and PIPESTATUS[0] gives the status of qarm_flash instead
  // of head's. A death by SIGPIPE would show as 141 (128 + 13), so 1 proves that the program
  // noticed the closed pipe and ended in order.
  const Ran closed = Finish(Start({"/bin/bash", "-c", "\"$0\" read - | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
                                   Program()}));
  EXPECT_EQ(closed.exitCode, 1) << closed.err;
  EXPECT_EQ(closed.err, "qarm_flash: the standard output did not take all of the chip's bytes (was it closed early?)\n");

  // Kept beside the work folder, not in it, so that the check for an empty work folder below still
  // holds.
  WriteBytes(box_.Root() / "empty", {});
  const Ran empty = Flash({"--json", "burn", "-"}, box_.Root() / "empty");
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_EQ(empty.err, "qarm_flash: the standard input is empty: there is nothing to put into the chip\n");
  EXPECT_FALSE(std::get<bool>(OneObject(empty).at("ok")));
  // Checked last, so it covers the read that was cut short as well as the runs that succeeded.
  EXPECT_TRUE(Files(tmp_).empty());
  EXPECT_TRUE(Files(work_).empty());
}

TEST_F(FlashScript, AFileOfAnotherSizeThanTheChipIsRefusedUnlessToldWhatToDo) {
  WriteBytes(Chip(), Pattern(k2M, 2));
  WriteBytes(work_ / "small.bin", Pattern(1u << 20, 3));
  // 2 MiB and 4096 bytes are 2052 KiB, the size the message further down must give.
  WriteBytes(work_ / "big.bin", Pattern(k2M + 4096, 4));

  const Ran small = Flash({"write", "small.bin"});
  EXPECT_EQ(small.exitCode, 1);
  EXPECT_EQ(small.err, "qarm_flash: small.bin (1 MiB) is smaller than the chip (2 MiB): nothing was changed; pass "
                       "--pad to leave the rest of the chip erased (FF)\n");
  EXPECT_EQ(ReadBytes(Chip()), Pattern(k2M, 2));

  const Ran padded = Flash({"--pad", "write", "small.bin"});
  EXPECT_EQ(padded.exitCode, 0) << padded.err;
  // The chip held a pattern up to its end, so the FF in the upper 1 MiB shows that --pad erases
  // the rest instead of leaving the old bytes there.
  Bytes expected(k2M, 0xFF);
  const Bytes head = Pattern(1u << 20, 3);
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(ReadBytes(Chip()), expected);

  const Ran big = Flash({"verify", "big.bin"});
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_EQ(big.err, "qarm_flash: big.bin (2052 KiB) is larger than the chip (2 MiB): nothing was changed; pass "
                     "--yes to compare its first 2 MiB and leave the rest out\n");
  // The refusal comes before the comparison, so no differing bytes are listed.
  EXPECT_EQ(big.out, "");
}

// Exactly one object on stdout, whatever ended the run.
TEST_F(FlashScript, EveryOutcomeIsOneJsonObject) {
  WriteBytes(Chip(), Pattern(k16M, 5));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
  };
  // Both ways to fail before the chip is touched end with 2, while an option that does nothing for
  // the command is no failure.
  const Case cases[] = {
      {"usage", {"--json", "flash"}, 2},
      {"missing_file", {"--json", "write", "gone.bin"}, 2},
      {"an_option_without_effect", {"--json", "--clock", "15", "detect"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = Flash(c.arguments);
    EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
    const JsonObject object = OneObject(ran);
    // The object must agree with the process: "ok" is true just when the status is 0, "exit"
    // repeats the status, and the "error" key is present only on failure.
    EXPECT_EQ(std::get<bool>(object.at("ok")), c.exitCode == 0);
    EXPECT_EQ(std::get<double>(object.at("exit")), c.exitCode);
    EXPECT_EQ(object.count("error"), c.exitCode == 0 ? 0u : 1u);
  }

  // Busy: another qarm_flash holds the programmer while it reads, 16 MiB
  // a byte a call, far longer than the runs beside it; stopped once they
  // have run, it lets the one that waits go on.
  extra_ = {{"OSTRAVE_SIM_FAULTS", "read:*=short:1"}};
  const pid_t holder = Start({Program(), "--progress", "read", "held.bin"}, "/dev/null", "-holder");
  // The holder has its environment already. Without this the runs beside it would read a byte a
  // call too.
  extra_.clear();
  // Progress on stderr shows that the holder has the programmer; a detect started sooner could get
  // there first and find it free.
  ASSERT_TRUE(WaitForError("read ", "-holder")) << ReadText(box_.Root() / "err-holder");
  const Ran busy = Flash({"--json", "detect"});
  EXPECT_EQ(busy.exitCode, 3) << busy.err;
  EXPECT_EQ(std::get<double>(OneObject(busy).at("exit")), 3.0);
  EXPECT_NE(busy.err.find("the programmer is in use"), std::string::npos) << busy.err;
  // Started without waiting for its end: a blocking Flash here would keep the SIGTERM below from
  // being sent while the waiter used up its 120 seconds.
  const pid_t waiter = Start({Program(), "--json", "--wait", "120", "detect"}, "/dev/null", "-waiter");
  ::kill(holder, SIGTERM);
  EXPECT_EQ(Finish(holder, "-holder").exitCode, 143);
  const Ran waited = Finish(waiter, "-waiter");
  EXPECT_EQ(waited.exitCode, 0) << waited.err;
  EXPECT_EQ(std::get<std::string>(OneObject(waited).at("name")), "W25Q128JV");

  // An absent programmer gives the same status as a busy one, 3; here the object is checked, not
  // the words.
  fs::remove(box_.Root() / "plug");
  const Ran none = Flash({"--json", "read", "x.bin"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(std::get<double>(OneObject(none).at("exit")), 3.0);
}

// exitCode follows the shell's rule of 128 plus the signal's number: SIGHUP 1 gives 129, SIGINT 2
// gives 130, SIGTERM 15 gives 143.
struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
};

// FlashScript already brings ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FlashSignal : public FlashScript, public ::testing::WithParamInterface<SignalCase> {};

// A read stopped by the signal: its status, what it says, FILE not there
// and nothing else left behind.
TEST_P(FlashSignal, StopsAReadWithItsStatusAndLeavesNothing) {
  const SignalCase& c = GetParam();
  WriteBytes(Chip(), Pattern(k16M, 6));
  // Four bytes a call make about 4.2 million calls of a 16 MiB read, which leaves time for the
  // signal to land in the middle.
  extra_ = {{"OSTRAVE_SIM_FAULTS", "read:*=short:4"}};
  const pid_t pid = Start({Program(), "--progress", "read", "copy.bin"});
  // --progress is needed for this: without it stderr stays empty, and nothing would tell when the
  // read is under way.
  ASSERT_TRUE(WaitForError("read ")) << ReadText(box_.Root() / "err");
  ::kill(pid, c.signal);
  const Ran ran = Finish(pid);
  EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
  EXPECT_NE(ran.err.find(": copy.bin was not written; the chip was not changed\n"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("qarm_flash: stopped at "), std::string::npos) << ran.err;
  // Besides copy.bin this catches a half-written file under any other name.
  EXPECT_TRUE(Files(work_).empty()) << "litter in the work folder";
  EXPECT_EQ(ReadBytes(Chip()), Pattern(k16M, 6));
}

// The last argument turns each case's name into the test's suffix, so the names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, FlashSignal,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, 130}, SignalCase{"hangup", SIGHUP, 129},
                                           SignalCase{"terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped in a full write's verify, the chip holds all of FILE, and says so.
TEST_F(FlashScript, AWriteStoppedInItsVerifySaysTheChipHoldsAllOfFile) {
  WriteBytes(Chip(), Bytes(k16M, 0xFF));
  WriteBytes(work_ / "bios.bin", Pattern(k16M, 7));
  // Only reads are slowed, so erase and burn run at full speed and the signal meets a long verify.
  // --full matters too: a plain write first compares the chip with the file, and that would be
  // slow reading as well.
  extra_ = {{"OSTRAVE_SIM_FAULTS", "read:*=short:4"}};
  const pid_t pid = Start({Program(), "--progress", "write", "--full", "bios.bin"});
  // A verify line means the burn is over, which the message and the chip's content checked below
  // rely on.
  ASSERT_TRUE(WaitForError("verify ")) << ReadText(box_.Root() / "err");
  ::kill(pid, SIGTERM);
  const Ran ran = Finish(pid);
  EXPECT_EQ(ran.exitCode, 143) << ran.err;
  EXPECT_NE(ran.err.find("qarm_flash: stopped in the verify: the chip is erased and burned with all of bios.bin; "
                         "verified up to "),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ReadBytes(Chip()), Pattern(k16M, 7));
}

// Progress into a log: plain lines, no cursor moves.
TEST_F(FlashScript, ProgressGoesIntoALogAsPlainLines) {
  WriteBytes(Chip(), Bytes(k2M, 0x00));
  WriteBytes(work_ / "bios.bin", Pattern(k2M, 8));
  const Ran ran = Flash({"--progress", "write", "--full", "bios.bin"});
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  // A carriage return or an escape would be a line redrawn in place, which is of use on a terminal
  // but garbles a log.
  EXPECT_EQ(ran.err.find('\r'), std::string::npos);
  EXPECT_EQ(ran.err.find('\x1b'), std::string::npos);
  const std::vector<std::string> lines = Lines(ran.err);
  for (const char* step : {"erase", "burn", "verify"}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(step, 0) == 0; }))
        << step << " in\n" << ran.err;
  }
  // The last step must be reported up to its end, not just begun.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("verify", 0) == 0 && l.find("100%") != std::string::npos; }));
  EXPECT_EQ(Flash({"write", "bios.bin"}).err, "");  // without it, nothing
}

TEST_F(FlashScript, NamesAreTakenAsTheyAreAndShownEscaped) {
  WriteBytes(Chip(), Pattern(k2M, 9));
  // 255 bytes is the longest file name that common Linux file systems take. A temporary file named
  // by adding a suffix to it could not be created, so the read has to manage without one.
  const std::string longest(255, 'n');
  const Ran read = Flash({"-q", "read", longest});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(ReadBytes(work_ / longest), Pattern(k2M, 9));
  EXPECT_EQ(Files(work_), std::vector<std::string>{longest});

  // Shown raw, the newline would split the message in two and ESC [2J would clear the terminal.
  // Both must appear as visible text, while the name passed to the system stays unescaped.
  const Ran odd = Flash({"write", "a\nb\x1b[2J.bin"});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_EQ(odd.err, "qarm_flash: a\\nb\\x1B[2J.bin cannot be read: No such file or directory\n");
}

TEST_F(FlashScript, TheVersionAndTheChipTable) {
  const Ran version = Flash({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("qarm_flash ") + E2E_VERSION + " (qarm_brevix)\n");

  // Here --json gives one object a line, one for each chip, so the output can be taken apart line
  // by line.
  const Ran table = Flash({"--list-chips", "--json"});
  EXPECT_EQ(table.exitCode, 0);
  const std::vector<std::string> lines = Lines(table.out);
  EXPECT_GT(lines.size(), 600u);
  bool found = false;
  for (const std::string& line : lines) {
    const std::optional<JsonObject> chip = ParseFlatJson(line);
    // ASSERT ends the test at the first bad line; going on would read keys from an object that is
    // not there.
    ASSERT_TRUE(chip) << line;
    const std::string jedec = std::get<std::string>(chip->at("jedec"));
    ASSERT_EQ(jedec.size(), 6u) << line;
    EXPECT_EQ(jedec.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
    EXPECT_GT(std::get<double>(chip->at("size")), 0.0) << line;
    EXPECT_GT(std::get<double>(chip->at("page")), 0.0) << line;
    EXPECT_FALSE(std::get<std::string>(chip->at("voltage")).empty()) << line;
    // Name and id are matched together, so another row that shares just one of them does not count
    // as this chip.
    if (std::get<std::string>(chip->at("name")) == "W25Q128JV" && jedec == "EF4018") {
      found = true;
      EXPECT_EQ(std::get<double>(chip->at("size")), 16777216.0);
      EXPECT_EQ(std::get<std::string>(chip->at("voltage")), "3.3 V");
    }
  }
  EXPECT_TRUE(found);
  // The plain table must have as many lines as there are objects, which leaves no room for a
  // heading.
  EXPECT_EQ(Lines(Flash({"--list-chips"}).out).size(), lines.size());
}

// A 1.8 V part: detect names the voltage; a write warns once, then works.
TEST_F(FlashScript, ALowVoltageChipIsNamedAndWarnedAboutOnce) {
  WriteBytes(Chip(), Bytes(k16M, 0xFF));
  WriteBytes(work_ / "bios.bin", Pattern(k16M, 10));
  // The simulator then answers with this id, and the program derives both name and voltage from
  // it.
  extra_ = {{"OSTRAVE_SIM_JEDEC", "EF6018"}};
  const Ran detect = Flash({"detect"});
  // at(0) throws when nothing was printed, which fails the test instead of reading past an empty
  // vector.
  EXPECT_EQ(Lines(detect.out).at(0),
            "W25Q128FW  JEDEC EF6018  16 MiB (25X128)  1.8 V (needs a 1.8 V adapter on this programmer)  not protected");
  const Ran write = Flash({"write", "bios.bin"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  // Comparing the whole of stderr is what proves that the warning comes once, and that nothing
  // else is said.
  EXPECT_EQ(write.err,
            "qarm_flash: warning: W25Q128FW runs on 1.8 V and the programmer gives it 3.3 V: put a 1.8 V adapter "
            "between them\n");
}

TEST_F(FlashScript, VerboseTellsTheBackEndTheChipAndEachCall) {
  WriteBytes(Chip(), Pattern(k2M, 11));
  const Ran ran = Flash({"-V", "detect"});
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "qarm_flash: back end: sim, as OSTRAVE_BACKEND says");
  // Matched by their beginnings and in any order, since the handle and the results that follow are
  // not fixed here.
  for (const char* text : {"qarm_flash: XB90T4Open(index=0) = ", "qarm_flash: XB90T4GetChipInfo(handle=",
                           "qarm_flash: chip: W25X16 by Winbond, JEDEC EF3015, 2 MiB",
                           "qarm_flash: programmer: simulated (sim back end)", "qarm_flash: XB90T4ReadStatus("}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; }))
        << text << " in\n" << ran.err;
  }
}

// --unprotect in one run: cleared for the write, put back after it.
TEST_F(FlashScript, UnprotectClearsForTheWriteAndPutsItBack) {
  WriteBytes(Chip(), Bytes(k2M, 0xFF));
  WriteBytes(work_ / "bios.bin", Pattern(k2M, 12));
  // With this status the whole chip is block-protected, as the messages below say. It is set for
  // both runs, so the second starts protected as well.
  extra_ = {{"OSTRAVE_SIM_STATUS", "0x1C"}};
  const Ran refused = Flash({"write", "bios.bin"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("or pass --unprotect"), std::string::npos) << refused.err;
  const Ran ran = Flash({"--unprotect", "write", "bios.bin"});
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  // The line between the two checked ones is left open. The protection lines must stand first and
  // last: cleared before the burn, put back when it is over.
  ASSERT_EQ(lines.size(), 3u) << ran.out;
  EXPECT_EQ(lines[0], "protection cleared for the command (was: protected: the whole chip (000000h-1FFFFFh))");
  EXPECT_EQ(lines[2], "protection put back: protected: the whole chip (000000h-1FFFFFh)");
  EXPECT_EQ(ReadBytes(Chip()), Pattern(k2M, 12));
}

}  // namespace
}  // namespace brevix::e2e
