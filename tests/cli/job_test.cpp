// One command on one simulated programmer, in process: what qarm_flash
// says, the exit status, the JSON object, and what the chip and FILE hold
// afterwards. Several programmers at once, each from its own thread.
#include "cli/job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/messages.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "tests/cli/flat_json.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_settings.h"
#include "tests/support/temp_dir.h"

namespace brevix::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::JsonArray;
using testing::JsonObject;
using testing::ParseFlatJson;

constexpr std::uint32_t k128K = 131072;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9) + seed * 31) % 251);
  return bytes;
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "run");
    runtimeDir_.emplace("XDG_RUNTIME_DIR", (dir_ / "run").string());
    sim_.set(test::SimSetting::backend, "sim").set(test::SimSetting::chip, Path("chip.bin"));
    library_ = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
    ASSERT_NE(library_, nullptr) << platform::lastLibraryError();
    const platform::LibraryHandle library = library_;
    ASSERT_TRUE(binding_.Bind([library](const char* name) { return platform::findSymbol(library, name); }).empty());
  }
  void TearDown() override {
    binding_.Unbind();
    platform::freeLibrary(library_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Options Command(cli::Command command, const std::string& file = "") const {
    Options options;
    options.command = command;
    options.file = file.empty() ? "" : Path(file);
    return options;
  }
  JobResult Run(const Options& options, int device = 0) {
    Console console(1, false);
    JobSetting setting;
    setting.device = device;
    return RunJob(options, binding_, setting, console);
  }
  static JsonObject Json(const JobResult& result) {
    std::optional<JsonObject> object = ParseFlatJson(result.json);
    EXPECT_TRUE(object) << result.json;
    return object.value_or(JsonObject{});
  }

  test::TempDir tmp_{"brevix-cli-job"};
  fs::path dir_ = tmp_.path();
  std::optional<test::ScopedEnv> runtimeDir_;
  test::SimSettings sim_;
  platform::LibraryHandle library_ = nullptr;
  app::ChipLink binding_{0, 0};
};

template <typename T>
T Get(const JsonObject& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !std::holds_alternative<T>(found->second)) {
    ADD_FAILURE() << "no " << key;
    return T{};
  }
  return std::get<T>(found->second);
}

TEST_F(JobTest, WriteReadVerifyAndDetectAChip) {
  const Bytes image = Pattern(100000, 1);
  Write("chip.bin", Bytes(k128K, 0x00));  // written before: write erases first
  Write("bios.bin", image);

  // Shorter than the chip: refused unless the rest is to be erased.
  JobResult refused = Run(Command(Command::Write, "bios.bin"));
  EXPECT_EQ(refused.exitCode, EXIT_FAILED);
  EXPECT_EQ(refused.error, Path("bios.bin") + " (100000 bytes) is smaller than the chip (128 KiB): nothing was "
                                              "changed; pass --pad to leave the rest of the chip erased (FF)");
  EXPECT_EQ(Read("chip.bin"), Bytes(k128K, 0x00));
  Options padded = Command(Command::Write, "bios.bin");
  padded.pad = true;
  padded.full = true;  // erase, burn and verify it all
  JobResult write = Run(padded);
  EXPECT_EQ(write.exitCode, EXIT_DONE) << write.error;
  ASSERT_EQ(write.lines.size(), 1u);
  EXPECT_EQ(write.lines[0].rfind("wrote " + Path("bios.bin") +
                                     ": 100000 bytes burned, the other 31072 bytes of the chip left erased; 128 KiB "
                                     "verified in ",
                                 0),
            0u)
      << write.lines[0];
  JsonObject json = Json(write);
  EXPECT_EQ(Get<std::string>(json, "command"), "write");
  EXPECT_TRUE(Get<bool>(json, "ok"));
  EXPECT_EQ(Get<double>(json, "bytes"), static_cast<double>(k128K));
  EXPECT_EQ(Get<double>(json, "differences"), 0.0);
  EXPECT_EQ(Get<double>(json, "exit"), 0.0);
  Bytes chip = Read("chip.bin");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.begin()));
  EXPECT_EQ(Bytes(chip.begin() + 100000, chip.end()), Bytes(k128K - 100000, 0xFF));

  JobResult read = Run(Command(Command::Read, "copy.bin"));
  EXPECT_EQ(read.exitCode, EXIT_DONE) << read.error;
  EXPECT_EQ(Read("copy.bin"), chip);
  EXPECT_EQ(Get<double>(Json(read), "bytes"), static_cast<double>(k128K));

  JobResult verify = Run(Command(Command::Verify, "bios.bin"));
  EXPECT_EQ(verify.exitCode, EXIT_DONE);
  EXPECT_EQ(verify.lines[0].rfind("the chip holds " + Path("bios.bin") + ": 100000 bytes compared in ", 0), 0u)
      << verify.lines[0];
  EXPECT_NE(verify.lines[0].find("; the other 31072 bytes of the chip were not (--pad compares them with FF)"),
            std::string::npos);
  EXPECT_EQ(Run(Command(Command::Blank)).exitCode, EXIT_FAILED);

  JobResult detect = Run(Command(Command::Detect));
  EXPECT_EQ(detect.lines, (std::vector<std::string>{"W25X10  JEDEC EF3011  128 KiB (25X10)  3.3 V  not protected",
                                                    "programmer: simulated, no SPI clock of its own"}));
  const JsonObject detected = Json(detect);
  EXPECT_EQ(Get<std::string>(detected, "command"), "detect");
  EXPECT_TRUE(Get<bool>(detected, "ok"));
  EXPECT_EQ(Get<std::string>(detected, "name"), "W25X10");
  EXPECT_EQ(Get<std::string>(detected, "jedec"), "EF3011");
  EXPECT_EQ(Get<double>(detected, "size"), static_cast<double>(k128K));
  EXPECT_EQ(Get<std::string>(detected, "voltage"), "3.3 V");
  EXPECT_FALSE(Get<bool>(detected, "protected"));
  EXPECT_EQ(Get<std::string>(detected, "programmer"), "simulated");
  EXPECT_EQ(Get<std::string>(detected, "backend"), "sim");
  // The keys of every command's object.
  for (const char* key : {"device", "bytes", "seconds", "differences", "exit", "warnings"}) {
    EXPECT_EQ(detected.count(key), 1u) << key;
  }

  EXPECT_EQ(Run(Command(Command::Erase)).exitCode, EXIT_DONE);
  EXPECT_EQ(Read("chip.bin"), Bytes(k128K, 0xFF));
  EXPECT_EQ(Run(Command(Command::Blank)).lines, std::vector<std::string>{"the chip is empty (128 KiB)"});
  // Nothing of the window program's work folder appears beside the files.
  EXPECT_EQ(Names(), (std::vector<std::string>{"bios.bin", "chip.bin", "copy.bin", "run"}));
}

struct FailureCase {
  const char* name;
  cli::Command command;
  const char* env;    // NAME=value;NAME=value set before the run; "" for none
  bool noChip;
  bool unplugged;
  int exitCode;
  const char* error;  // %F stands for FILE's path
};

class JobFailureTest : public JobTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failure is one line that says what to do, with its exit status; the
// chip and FILE are as they were.
TEST_P(JobFailureTest, SaysWhatToDo) {
  const FailureCase& c = GetParam();
  const Bytes chip = Pattern(k128K, 2);
  if (!c.noChip) Write("chip.bin", chip);
  if (c.unplugged) sim_.set(test::SimSetting::plug, Path("plug"));
  for (std::string env = c.env; !env.empty();) {
    const std::string one = env.substr(0, env.find(';'));
    env.erase(0, one.size() + (one.size() < env.size() ? 1 : 0));
    ASSERT_TRUE(sim_.setLine(one)) << one;
  }
  Write("old.bin", Bytes(7, 0x33));
  Write("image.bin", Pattern(k128K, 3));
  const bool reads = c.command == Command::Read;
  JobResult result = Run(Command(c.command, reads ? "old.bin" : "image.bin"));

  std::string error = c.error;
  if (const std::size_t at = error.find("%F"); at != std::string::npos) {
    error.replace(at, 2, Path(reads ? "old.bin" : "image.bin"));
  }
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.error, error);
  const JsonObject json = Json(result);
  EXPECT_FALSE(Get<bool>(json, "ok"));
  EXPECT_EQ(Get<std::string>(json, "error"), error);
  // A burn onto cells that are not erased has changed bits: the only case
  // that touches the chip.
  if (!c.noChip && c.command != Command::Burn) {
    EXPECT_EQ(Read("chip.bin"), chip);
  }
  EXPECT_EQ(Read("old.bin"), Bytes(7, 0x33));
  std::vector<std::string> files{"image.bin", "old.bin", "run"};
  if (!c.noChip) files.insert(files.begin(), "chip.bin");
  EXPECT_EQ(Names(), files);  // no temporary file left behind
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JobFailureTest,
    ::testing::Values(
        FailureCase{"no_programmer", Command::Write, "", false, true, EXIT_NO_PROGRAMMER,
                    "no programmer answers: check that it is plugged in (a CH341A needs its jumper on SPI/I2C)"},
        // The library's reason that it could not open a programmer: a
        // simulated CH341A whose jumper is on serial mode.
        FailureCase{"ch341a_in_serial_mode", Command::Write,
                    "OSTRAVE_BACKEND=ch341a;OSTRAVE_CH341A_SIM_CHIP=/nonexistent/chip.bin;OSTRAVE_CH341A_SIM_MODE=serial",
                    false, false, EXIT_NO_PROGRAMMER,
                    "no programmer answers in SPI mode: a CH341A is attached in serial mode (USB id 1a86:5523): set "
                    "its mode jumper to SPI/I2C (1a86:5512) and plug it in again"},
        FailureCase{"ch341a_in_serial_mode_at_detect", Command::Detect,
                    "OSTRAVE_BACKEND=ch341a;OSTRAVE_CH341A_SIM_CHIP=/nonexistent/chip.bin;OSTRAVE_CH341A_SIM_MODE=serial",
                    false, false, EXIT_NO_PROGRAMMER,
                    "no programmer answers in SPI mode: a CH341A is attached in serial mode (USB id 1a86:5523): set "
                    "its mode jumper to SPI/I2C (1a86:5512) and plug it in again"},
        FailureCase{"no_chip", Command::Detect, "", true, false, EXIT_FAILED,
                    "no chip answers: check that it sits in the socket, pin 1 as marked"},
        FailureCase{"no_chip_for_a_read", Command::Read, "", true, false, EXIT_FAILED,
                    "no chip answers: check that it sits in the socket, pin 1 as marked"},
        FailureCase{"protected_erase", Command::Erase, "OSTRAVE_SIM_STATUS=0x1C", false, false, EXIT_FAILED,
                    "the chip is write-protected (chip erase refused: block protection is on (status register "
                    "0x1C, 0x000000-0x01FFFF protected): clear protection first): run 'qarm_flash protect --clear' "
                    "first, or pass --unprotect to clear it for this command and put it back afterwards"},
        FailureCase{"read_fails_midway", Command::Read, "OSTRAVE_SIM_FAULTS=read:3=fail", false, false, EXIT_FAILED,
                    "the read stopped at 004000h (a fault the simulator was told to make (OSTRAVE_SIM_FAULTS)): check "
                    "the chip and its seat; %F was not written"},
        FailureCase{"burn_on_a_written_chip", Command::Burn, "", false, false, EXIT_FAILED,
                    "the burn stopped at 000000h: the chip was not erased there, and its bytes from 000000h on now "
                    "mix old data and %F's (program at 0x000000 failed: the chip holds 0x1C where 0x5D was written "
                    "(cells not erased?)): erase the chip and burn again, or use write"},
        FailureCase{"not_blank", Command::Blank, "", false, false, EXIT_FAILED,
                    "the chip is not empty: the first byte other than FF is at 000000h; erase it first"},
        // A part that the table lacks and without SFDP: the size must be given.
        FailureCase{"size_unknown", Command::Read, "OSTRAVE_SIM_JEDEC=123411;OSTRAVE_SIM_SFDP=off", false, false, EXIT_FAILED,
                    "the chip's size cannot be told (unknown chip 12 34 11): give it with --type, for example --type "
                    "25X16, or name the chip with --chip"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenLineCase {
  const char* name;
  app::DeviceFailure why;
  int device;
  const char* line;
};

void PrintTo(const OpenLineCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureLineTest : public ::testing::TestWithParam<OpenLineCase> {};

// A reason the user can act on is said in the library's words, with what
// to do where they do not say it; a programmer simply not attached keeps
// the words of before.
TEST_P(OpenFailureLineTest, SaysWhyTheProgrammerCannotBeUsed) {
  const OpenLineCase& c = GetParam();
  EXPECT_EQ(NoProgrammerLine(c.device, c.why), c.line);
  app::ChipOutcome outcome;
  outcome.failure = app::ChipFailure::NoProgrammer;
  outcome.device = c.why;
  Options options;
  options.device = c.device;
  EXPECT_EQ(FailureLine(options, outcome), c.line);
}

using app::DeviceError;

INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureLineTest,
    ::testing::Values(
        OpenLineCase{"no_access",
                     {DeviceError::NoAccess, "no permission to open the CH341A (USB id 1a86:5512): install "
                                             "71-brevix-ch341a.rules into /etc/udev/rules.d, then plug it in again"},
                     0,
                     "the programmer cannot be opened: no permission to open the CH341A (USB id 1a86:5512): install "
                     "71-brevix-ch341a.rules into /etc/udev/rules.d, then plug it in again"},
        OpenLineCase{"no_access_without_words", {DeviceError::NoAccess, ""}, 0,
                     "the programmer cannot be opened: no permission to open it: install its udev rule into "
                     "/etc/udev/rules.d, then plug it in again"},
        OpenLineCase{"in_use", {DeviceError::InUse, "the CH347 is in use by another program or driver"}, 1,
                     "the programmer cannot be opened: the CH347 is in use by another program or driver: close that "
                     "program and try again"},
        OpenLineCase{"wrong_mode",
                     {DeviceError::WrongMode, "cannot set up the CH347: it has no SPI interface where its USB id says "
                                              "(a CH347T must be in mode 1)"},
                     0,
                     "no programmer answers in SPI mode: cannot set up the CH347: it has no SPI interface where its "
                     "USB id says (a CH347T must be in mode 1)"},
        OpenLineCase{"open_failed", {DeviceError::ProgrammerGone, "cannot open the CH341A: I/O error"}, 0,
                     "the programmer cannot be opened (cannot open the CH341A: I/O error): plug it in again"},
        OpenLineCase{"none_attached", {DeviceError::NoProgrammer, "no CH341A programmer found (USB id 1a86:5512)"}, 0,
                     "no programmer answers: check that it is plugged in (a CH341A needs its jumper on SPI/I2C)"},
        OpenLineCase{"second_not_attached", {DeviceError::Unknown, ""}, 2,
                     "programmer 2 does not answer: is it attached? (see --all)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, AFileLargerThanTheChipIsLeftAloneWithoutYes) {
  const Bytes chip = Pattern(k128K, 2);
  Write("chip.bin", chip);
  const Bytes image = Pattern(k128K + 5000, 4);
  Write("big.bin", image);
  Options options = Command(Command::Write, "big.bin");
  JobResult refused = Run(options);
  EXPECT_EQ(refused.exitCode, EXIT_FAILED);
  EXPECT_EQ(refused.error, Path("big.bin") +
                               " (136072 bytes) is larger than the chip (128 KiB): nothing was changed; pass --yes to "
                               "burn its first 128 KiB and leave the rest out");
  EXPECT_EQ(Read("chip.bin"), chip);

  options.yes = true;
  JobResult written = Run(options);
  EXPECT_EQ(written.exitCode, EXIT_DONE) << written.error;
  EXPECT_NE(written.lines[0].find("; its last 5000 bytes left out"), std::string::npos) << written.lines[0];
  EXPECT_EQ(Read("chip.bin"), Bytes(image.begin(), image.begin() + k128K));
}

// A full write burns the whole chip before its verify reads: the place a read
// of the verify failed at is the verify's own, not what the burn had done.
TEST_F(JobTest, AWriteWhoseVerifyCannotReadSaysWhereTheVerifyStopped) {
  Write("image.bin", Pattern(k128K, 8));
  for (const auto& [faults, at] : {std::pair{"read:1=fail", "000000h"}, std::pair{"read:3=fail", "004000h"}}) {
    Write("chip.bin", Bytes(k128K, 0x00));
    sim_.set(test::SimSetting::faults, faults);
    Options full = Command(Command::Write, "image.bin");
    full.full = true;
    JobResult result = Run(full);
    EXPECT_EQ(result.exitCode, EXIT_FAILED);
    EXPECT_EQ(result.error, std::string("the verify could not read the chip at ") + at +
                                " (a fault the simulator was told to make (OSTRAVE_SIM_FAULTS)): check the chip and "
                                "its seat")
        << faults;
    EXPECT_EQ(Get<double>(Json(result), "bytes"), faults[5] == '1' ? 0.0 : 16384.0) << faults;
  }
}

TEST_F(JobTest, AVerifyListsTheFirstSixteenDifferences) {
  Bytes chip = Pattern(k128K, 5);
  Write("image.bin", chip);
  for (std::size_t at = 0x100; at < 0x100 + 20; ++at) chip[at] ^= 0xFF;
  chip[0x1A2B0] = static_cast<std::uint8_t>(~chip[0x1A2B0]);
  Write("chip.bin", chip);

  JobResult result = Run(Command(Command::Verify, "image.bin"));
  EXPECT_EQ(result.exitCode, EXIT_FAILED);
  EXPECT_EQ(result.error, "21 bytes differ between " + Path("image.bin") + " and the chip: write it again");
  ASSERT_EQ(result.lines.size(), 17u);
  const Bytes image = Read("image.bin");
  char first[64];
  std::snprintf(first, sizeof first, "000100h  file %02X  chip %02X", image[0x100], chip[0x100]);
  EXPECT_EQ(result.lines[0], first);
  EXPECT_EQ(result.lines[15].substr(0, 7), "00010Fh");
  EXPECT_EQ(result.lines[16], "... and 5 more");
  EXPECT_EQ(Get<double>(Json(result), "differences"), 21.0);
}

TEST_F(JobTest, ATypeGivenStandsForTheSizeTheChipCannotTell) {
  Write("chip.bin", Pattern(k128K, 6));
  sim_.set(test::SimSetting::jedec, "123411").set(test::SimSetting::sfdp, "off");
  Options options = Command(Command::Read, "copy.bin");
  options.chipType = 0;  // 25X10
  JobResult result = Run(options);
  EXPECT_EQ(result.exitCode, EXIT_DONE) << result.error;
  EXPECT_EQ(Read("copy.bin"), Read("chip.bin"));
}

TEST_F(JobTest, ProtectShowsTheRegistersAndClearsThem) {
  Write("chip.bin", Pattern(k128K, 7));
  sim_.set(test::SimSetting::status, "0x1C");
  JobResult shown = Run(Command(Command::Protect));
  EXPECT_EQ(shown.exitCode, EXIT_DONE);
  EXPECT_EQ(shown.lines, (std::vector<std::string>{"W25X10  EF 30 11", "SR1 1CH: SRP=0 TB=0 BP2=1 BP1=1 BP0=1 WEL=0 BUSY=0",
                                                  "protected: the whole chip (000000h-01FFFFh)"}));
  Options clear = Command(Command::Protect);
  clear.clear = true;
  JobResult cleared = Run(clear);
  EXPECT_EQ(cleared.exitCode, EXIT_DONE) << cleared.error;
  EXPECT_EQ(cleared.lines.back(), "protection cleared");
  EXPECT_EQ(cleared.lines[cleared.lines.size() - 2], "nothing is protected");
  EXPECT_EQ(Run(Command(Command::Erase)).exitCode, EXIT_DONE);
}

// --unprotect: cleared for the command, put back after it, also after a
// command that failed; a chip that is not protected is only warned about.
TEST_F(JobTest, UnprotectClearsForTheCommandAndPutsTheProtectionBack) {
  Write("chip.bin", Bytes(k128K, 0x00));
  const Bytes image = Pattern(k128K, 21);
  Write("bios.bin", image);
  sim_.set(test::SimSetting::status, "0x1C");
  Options options = Command(Command::Write, "bios.bin");
  EXPECT_EQ(Run(options).exitCode, EXIT_FAILED);  // protected, refused

  options.unprotect = true;
  JobResult written = Run(options);
  EXPECT_EQ(written.exitCode, EXIT_DONE) << written.error;
  ASSERT_EQ(written.lines.size(), 3u);
  EXPECT_EQ(written.lines[0], "protection cleared for the command (was: protected: the whole chip (000000h-01FFFFh))");
  EXPECT_EQ(written.lines[2], "protection put back: protected: the whole chip (000000h-01FFFFh)");
  EXPECT_EQ(Read("chip.bin"), image);

  // The simulated chip keeps its status while the library is loaded: the
  // protection is back on, and a failed write puts it back too.
  EXPECT_EQ(Run(Command(Command::Erase)).exitCode, EXIT_FAILED);
  sim_.set(test::SimSetting::faults, "program:2=fail");
  options.full = true;  // the chip holds the image: only a full write burns
  JobResult failed = Run(options);
  sim_.unset(test::SimSetting::faults);
  EXPECT_EQ(failed.exitCode, EXIT_FAILED);
  EXPECT_EQ(failed.error.rfind("the burn stopped at 002000h after 8 KiB", 0), 0u) << failed.error;
  EXPECT_EQ(failed.lines.back(), "protection put back: protected: the whole chip (000000h-01FFFFh)");

  sim_.unset(test::SimSetting::status);
  Options erase = Command(Command::Erase);
  erase.unprotect = true;
  JobResult plain = Run(erase);
  EXPECT_EQ(plain.exitCode, EXIT_DONE);
  EXPECT_EQ(Get<JsonArray>(Json(plain), "warnings").size(), 1u);
}

TEST_F(JobTest, ProtectSetsARangeTheBitsCanOrNamesTheNearest) {
  Write("chip.bin", Pattern(k128K, 22));
  Options set = Command(Command::Protect);
  set.protectSet = ProtectRange{.from = ProtectRange::From::Upper, .length = 64 * 1024};
  JobResult upper = Run(set);
  EXPECT_EQ(upper.exitCode, EXIT_DONE) << upper.error;
  EXPECT_EQ(upper.lines.back(), "protection set");
  const JsonObject json = Json(upper);
  EXPECT_TRUE(Get<bool>(json, "protected"));
  const JsonObject range = Get<JsonObject>(json, "range");
  EXPECT_EQ(std::get<double>(range.at("begin")), 65536.0);
  EXPECT_EQ(std::get<double>(range.at("end")), 131072.0);
  EXPECT_EQ(Get<JsonArray>(json, "status").size(), 1u);

  set.protectSet = ProtectRange{.from = ProtectRange::From::Upper, .length = 32 * 1024};
  JobResult near = Run(set);
  EXPECT_EQ(near.exitCode, EXIT_FAILED);
  EXPECT_EQ(near.error,
            "the chip's status bits cannot protect the upper 32 KiB (018000h-01FFFFh); the nearest they can is the "
            "upper 64 KiB (010000h-01FFFFh) (--set upper,64K): nothing was changed");
  set.protectSet = ProtectRange{.from = ProtectRange::From::Start, .start = 0, .length = 2 * k128K};
  EXPECT_EQ(Run(set).exitCode, EXIT_USAGE);
  set.protectSet = ProtectRange{.from = ProtectRange::From::None};
  JobResult none = Run(set);
  EXPECT_EQ(none.exitCode, EXIT_DONE);
  EXPECT_FALSE(Get<bool>(Json(none), "protected"));
  EXPECT_EQ(Run(Command(Command::Erase)).exitCode, EXIT_DONE);
}

// --chip: a chip that does not tell what it is takes the named chip's
// facts; one that answers as another chip of the table is refused before
// anything is changed.
TEST_F(JobTest, ANamedChipStandsForOneThatCannotTellAndNeverForAnother) {
  Write("chip.bin", Pattern(k128K, 23));
  sim_.set(test::SimSetting::jedec, "123411");
  sim_.set(test::SimSetting::sfdp, "off");
  Options read = Command(Command::Read, "copy.bin");
  read.chip = "W25X10";
  JobResult named = Run(read);
  EXPECT_EQ(named.exitCode, EXIT_DONE) << named.error;
  EXPECT_EQ(Read("copy.bin"), Read("chip.bin"));
  Options detect = Command(Command::Detect);
  detect.chip = "EF3011";
  EXPECT_EQ(Run(detect).lines[0],
            "W25X10 (named with --chip)  JEDEC 123411  128 KiB (25X10)  3.3 V  not protected");
  sim_.unset(test::SimSetting::jedec);
  sim_.unset(test::SimSetting::sfdp);

  Options erase = Command(Command::Erase);
  erase.chip = "MX25L1006E";
  JobResult refused = Run(erase);
  EXPECT_EQ(refused.exitCode, EXIT_FAILED);
  EXPECT_EQ(refused.error, "the chip answers EF3011 (W25X10), not MX25L1006E's C22011: nothing was changed; leave "
                           "out --chip, or check which chip sits in the socket");
  EXPECT_EQ(Read("chip.bin"), Pattern(k128K, 23));
}

// What a stop says the chip holds, step by step, and the status for it.
TEST(StoppedTest, SaysWhatTheChipHoldsAtEachStep) {
  struct Case {
    cli::Command command;
    std::optional<app::ChipStep> step;
    std::uint64_t bytes;
    std::int64_t differences;
    const char* line;
  };
  const Case cases[] = {
      {Command::Write, std::nullopt, 0, 0, "stopped before the chip was touched: it is as it was"},
      {Command::Write, app::ChipStep::Erase, 0, 0, "stopped before the erase began: the chip is as it was"},
      {Command::Write, app::ChipStep::Burn, 0x3A0000, 0,
       "stopped: the chip is erased and holds f.bin up to 3A0000h (burned up to 3A0000h); from there on it is erased"},
      {Command::Burn, app::ChipStep::Burn, 0x2000, 0,
       "stopped: burned up to 002000h with f.bin; from there on the chip holds what it held before"},
      {Command::Write, app::ChipStep::Verify, 0x100000, 0,
       "stopped in the verify: the chip is erased and burned with all of f.bin; verified up to 100000h, no "
       "difference so far"},
      {Command::Verify, app::ChipStep::Verify, 0x4000, 2,
       "stopped: verified up to 004000h, 2 bytes differed up to there; the chip was not changed"},
      {Command::Blank, app::ChipStep::EmptyCheck, 0x8000, 0, "stopped: blank up to 008000h; the chip was not changed"},
      {Command::Read, app::ChipStep::Read, 0x8000, 0,
       "stopped at 008000h: f.bin was not written; the chip was not changed"},
  };
  for (const Case& c : cases) {
    Options options;
    options.command = c.command;
    options.file = "f.bin";
    app::ChipOutcome outcome;
    outcome.failure = app::ChipFailure::Stopped;
    outcome.step = c.step;
    outcome.bytes = c.bytes;
    outcome.differences = c.differences;
    EXPECT_EQ(FailureLine(options, outcome), c.line);
    EXPECT_EQ(FailureExitCode(options, outcome.failure), 130);
  }
}

// Gang programming: one thread and one connection a programmer, one image.
TEST_F(JobTest, ThreeProgrammersWriteOneImageAtOnce) {
  std::string chips;
  for (int i = 0; i < 3; ++i) {
    Write("chip" + std::to_string(i) + ".bin", Pattern(k128K, static_cast<std::uint8_t>(10 + i)));
    chips += (i ? ":" : "") + Path("chip" + std::to_string(i) + ".bin");
  }
  sim_.set(test::SimSetting::chip, chips);
  const Bytes image = Pattern(k128K, 20);
  Write("bios.bin", image);
  ASSERT_EQ(binding_.Functions().Enum(), 3);

  const Options options = Command(Command::Write, "bios.bin");
  Console console(3, false);
  std::vector<JobResult> results(3);
  std::vector<JobSetting> settings(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    settings[static_cast<std::size_t>(i)].device = i;
    threads.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] = RunJob(options, binding_, settings[static_cast<std::size_t>(i)], console);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[static_cast<std::size_t>(i)].exitCode, EXIT_DONE) << results[static_cast<std::size_t>(i)].error;
    EXPECT_EQ(Get<double>(Json(results[static_cast<std::size_t>(i)]), "device"), i);
    EXPECT_EQ(Read("chip" + std::to_string(i) + ".bin"), image);
  }
}

}  // namespace
}  // namespace brevix::cli
