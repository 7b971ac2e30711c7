// The chip commands on their own, without a window: over libostrave's
// simulated programmer, a host that records what it is told shows the
// events of each command (its steps, questions and end) and the outcome
// with its failure kind and facts, which both the window and qarm_flash
// word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/chip/chip_host.h"
#include "app/chip/chip_ops.h"
#include "app/chip/chip_types.h"
#include "app/chip/detection.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "tests/support/sim_settings.h"
#include "tests/support/temp_dir.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Most tests write a chip file of this size. With no JEDEC id set, the simulator presents it as a
// W25X10, which the first test checks by name.
constexpr std::uint32_t k128K = 131072;

// The remainder by 251 keeps every byte in 0 to 250, so no byte equals the FF of an erased cell
// and a burnt byte can be told from an empty one. The i >> 9 term shifts the pattern every 512
// bytes and the seed shifts all of it. With seed 1, byte 0 is 31 and byte 512 is (6656 + 1 + 31) %
// 251 = 162. Two patterns with different small seeds differ at every position.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 13 + (i >> 9) + seed * 31) % 251);
  return bytes;
}

// These words become part of the recorded events, so changing one means changing the expected
// lists below. The switch has no default, which lets a compiler warn about a step that is not
// handled. Verify leaves through the break so that the function ends in a return.
const char* Name(ChipStep step) {
  switch (step) {
    case ChipStep::Erase: return "erase";
    case ChipStep::EmptyCheck: return "empty";
    case ChipStep::Read: return "read";
    case ChipStep::Burn: return "burn";
    case ChipStep::Compare: return "compare";
    case ChipStep::Write: return "write";
    case ChipStep::Verify: break;
  }
  return "verify";
}

// A failure kind missing from the table makes at() throw std::out_of_range, which fails the test
// rather than recording a wrong word. A new ChipFailure needs its entry here.
const char* Name(ChipFailure failure) {
  static const std::map<ChipFailure, const char*> names = {
      {ChipFailure::None, "ok"},           {ChipFailure::NoProgrammer, "no-programmer"},
      {ChipFailure::NoChip, "no-chip"},    {ChipFailure::SizeUnknown, "size-unknown"},
      {ChipFailure::BeyondReach, "beyond-reach"}, {ChipFailure::NoImage, "no-image"},
      {ChipFailure::Declined, "declined"}, {ChipFailure::Protected, "protected"},
      {ChipFailure::Device, "device"},     {ChipFailure::File, "file"},
      {ChipFailure::NotEmpty, "not-empty"}, {ChipFailure::Differences, "differences"},
      {ChipFailure::Stopped, "stopped"}};
  return names.at(failure);
}

// Records every event but the progress, of which it keeps the last per step.
class RecordingHost final : public ChipHost {
 public:
  // The overflow question is refused unless a test says otherwise, so a burn past the end of the
  // chip has to be asked for.
  bool acceptOverflow = false;
  DifferenceAnswer answer = DifferenceAnswer::Continue;
  // Any negative value means no stop, and 0 asks for one before any progress was made. The count
  // it is held against runs on over all commands of a test.
  int stopAfterProgress = -1;  // StopRequested from this many progress events on
  // The order of the entries is part of what the tests check. A test that runs several commands
  // clears the list between them, or it would compare the events of all of them together.
  std::vector<std::string> events;
  // Each entry holds the amount done and the total it is measured against. A later report for the
  // same step replaces the earlier one.
  std::map<ChipStep, std::pair<std::uint64_t, std::uint64_t>> lastProgress;
  // Stands for a verify already running at the host. Busy answers from this flag for Verify, not
  // from what SetBusy recorded, so a test can set it before any command has run.
  bool verifyBusy = false;

  bool AcceptOverflow(std::uint64_t length, std::uint32_t chipSize) override {
    events.push_back("ask-overflow " + std::to_string(length) + ">" + std::to_string(chipSize));
    return acceptOverflow;
  }
  // Only the address is recorded; the two byte values are ignored. The answer returned here
  // decides whether the verify goes on, goes on without asking, or ends.
  DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t, std::uint8_t) override {
    events.push_back("difference " + std::to_string(address));
    return answer;
  }
  void StepStarted(ChipStep step) override { events.push_back(std::string("start ") + Name(step)); }
  // Progress stays out of the events, so the expected lists do not depend on how many blocks a
  // transfer takes. The counter is what StopRequested looks at.
  void StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) override {
    lastProgress[step] = {done, reference};
    ++progressEvents;
  }
  // Dereferencing the step relies on it being set whenever a step finishes. CommandFinished leaves
  // the step alone, because a command that ends before its first step has none.
  void StepFinished(const ChipOutcome& outcome) override {
    events.push_back(std::string("finish ") + Name(*outcome.step) + " " + Name(outcome.failure));
  }
  void CommandFinished(const ChipOutcome& outcome) override {
    events.push_back(std::string("end ") + Name(outcome.failure));
  }
  void SetBusy(ChipStep step, bool busy) override { busyNow[step] = busy; }
  bool Busy(ChipStep step) override { return step == ChipStep::Verify ? verifyBusy : busyNow[step]; }
  // With stopAfterProgress at 2, this is false after the first progress event and true from the
  // second on, and it stays true for later commands too.
  bool StopRequested() override { return stopAfterProgress >= 0 && progressEvents >= stopAfterProgress; }
  // Any state other than Chip and Device is recorded as "none", the case of no programmer.
  void OnConnected(LinkState state, const ChipIdentity&) override {
    events.push_back(state == LinkState::Chip ? "connected" : state == LinkState::Device ? "no-chip" : "none");
  }
  // The questions about an image shorter than the chip, and about a verify
  // of one longer, go apart from the events: most images are shorter.
  ShortImageAnswer shortAnswer = ShortImageAnswer::AsIs;
  // Unlike the burn's overflow question, this one is accepted by default. Together with AsIs for
  // short images, it lets a test that is not about sizes run through without setting an answer.
  bool acceptVerifyOverflow = true;
  std::vector<std::string> questions;
  ShortImageAnswer OnShortImage(std::uint64_t length, std::uint32_t chipSize) override {
    questions.push_back("short " + std::to_string(length) + "<" + std::to_string(chipSize));
    return shortAnswer;
  }
  bool AcceptVerifyOverflow(std::uint64_t length, std::uint32_t chipSize) override {
    questions.push_back("verify-overflow " + std::to_string(length) + ">" + std::to_string(chipSize));
    return acceptVerifyOverflow;
  }
  void OnLowVoltageChip(const ChipIdentity& identity) override { events.push_back("low-voltage " + identity.name); }

  int progressEvents = 0;
  std::map<ChipStep, bool> busyNow;
};

// An image held in memory, in place of an open document. It hands its bytes to the commands, names
// the file a read goes to, and notes whether the commands asked to open that file as the new
// image.
class MemoryImage final : public ChipImageLink {
 public:
  MemoryImage(Bytes bytes, std::string chipImagePath) : m_bytes(std::move(bytes)), m_path(std::move(chipImagePath)) {}
  bool open = true;
  // Set once OpenChipImage is called, so a test can tell a read that was handed over from one that
  // failed or was stopped.
  bool taken = false;

  bool ImageOpen() override { return open; }
  std::uint64_t WorkingLength() override { return m_bytes.size(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    // Testing the offset first keeps the unsigned subtraction below from wrapping. At or past the
    // end the answer is 0 bytes, and near the end it is a short count: with 30000 bytes, a request
    // for 8192 at 24576 gives 5424.
    if (offset >= m_bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, m_bytes.size() - offset);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(buffer));
    return n;
  }
  std::string ChipImagePath() override { return m_path; }
  void ReleaseChipImage() override {}
  // The single = is meant: it records the call and returns true, which reports the image as
  // opened.
  bool OpenChipImage() override { return taken = true; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

 private:
  Bytes m_bytes;
  std::string m_path;
};

// GoogleTest builds a new fixture for each test, so each has its own folder, chip file, link and
// host. Within one test the link and the host last over several runs, and what they know or
// recorded carries over.
class ChipCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated chip's content is a file, and so is the plug: the tests change either between
    // commands to change what the next connect finds.
    sim_.set(test::SimSetting::backend, "sim").set(test::SimSetting::chip, Path("chip.bin")).set(test::SimSetting::plug, Path("plug"));
    Plug(true);
    library_ = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
    ASSERT_NE(library_, nullptr) << platform::lastLibraryError();
    // A lambda cannot capture a member by its own name, so the handle is copied to a local. An
    // empty result from Bind is the sign that the binding worked.
    const platform::LibraryHandle library = library_;
    ASSERT_TRUE(link_.Bind([library](const char* name) { return platform::findSymbol(library, name); }).empty());
  }
  // The link holds addresses inside the library, so it is unbound before the library is freed.
  // GoogleTest calls this even when an ASSERT in SetUp failed, hence the check for a library that
  // was not loaded.
  void TearDown() override {
    link_.Unbind();
    if (library_ != nullptr) platform::freeLibrary(library_);
  }
  // The programmer counts as attached while this file exists. Removing it between two commands is
  // how a test unplugs the programmer.
  void Plug(bool plugged) {
    if (plugged) {
      std::ofstream(Path("plug")).put('\n');
    } else {
      fs::remove(Path("plug"));
    }
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Opening the file truncates it, so the chip takes exactly the size of the given bytes. The
  // temporary stream is closed at the end of the statement, which puts the content on disk before
  // a command runs.
  void WriteChip(const Bytes& bytes) const {
    std::ofstream(Path("chip.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Reads the chip file afresh, bypassing the library, so a test compares what really was stored
  // and not what the commands reported.
  Bytes Chip() const {
    std::ifstream in(Path("chip.bin"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Each call replaces commands_ and so destroys the previous object. Treat the returned reference
  // as valid only until the next Run, and check one outcome before running the next command. The
  // bool that ChipCommands::Run returns is dropped here; tests that need it call it directly.
  const ChipOutcome& Run(ChipCommand command, MemoryImage& image) {
    commands_ = std::make_unique<ChipCommands>(link_, host_, image);
    commands_->Run(command);
    return commands_->Outcome();
  }

  // The order of the members matters. dir_ is initialised from folder_, and since destruction goes
  // backwards, commands_ goes before the host and the link it was given, and the settings are put
  // back before the folder goes.
  test::TempDir folder_{"brevix-chip-commands"};
  fs::path dir_ = folder_.path();
  // The simulator's settings, put back after the test.
  test::SimSettings sim_;
  platform::LibraryHandle library_ = nullptr;
  ChipLink link_{0, 0};
  RecordingHost host_;
  std::unique_ptr<ChipCommands> commands_;
};

using Events = std::vector<std::string>;

// --- the events of a command ---------------------------------------------------

TEST_F(ChipCommandsTest, AutoRunsItsThreeStepsInOneConnectionAndEndsOnce) {
  // The chip starts with every bit cleared. Programming flash cannot set bits again, so the verify
  // can pass only if the erase really ran before the burn.
  WriteChip(Bytes(k128K, 0x00));
  MemoryImage image(Pattern(30000, 1), "");
  const ChipOutcome& outcome = Run(ChipCommand::Auto, image);

  EXPECT_EQ(host_.events, (Events{"connected", "start erase", "finish erase ok", "start burn", "finish burn ok",
                                  "start verify", "finish verify ok", "end ok"}));
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.command, ChipCommand::Auto);
  // The outcome keeps the last step that ran, which for a complete Auto is the verify.
  EXPECT_EQ(outcome.step, ChipStep::Verify);
  EXPECT_EQ(outcome.imageLength, 30000u);
  EXPECT_EQ(outcome.chipSize, k128K);
  EXPECT_EQ(outcome.bytes, 30000u);  // compared by the verify
  EXPECT_EQ(outcome.identity.name, "W25X10");
  EXPECT_EQ((host_.lastProgress[ChipStep::Burn]), (std::pair<std::uint64_t, std::uint64_t>{30000, 30000}));
  // A handle of 0 means that the command closed its connection.
  EXPECT_EQ(link_.Handle(), 0);
  // A step still marked busy here would look to a host as if it were running after the command
  // ended.
  for (const auto& [step, busy] : host_.busyNow) EXPECT_FALSE(busy) << Name(step);
}

// One row of the table of failures: what to run, what to break, and everything the host and the
// outcome should then show.
struct FailureCase {
  const char* name;
  ChipCommand command;
  // Has the form call:which=how, with * for every call. "read:3=fail" fails the third read and
  // "read:2=zero" makes the second one move no bytes.
  const char* faults;
  bool plugged;
  Events events;
  ChipFailure failure;
  std::uint64_t bytes;  // the step's bytes done when it failed
  // Stays None for the rows where no chip was found, because the command then ends without a
  // reason from a device.
  DeviceError device = DeviceError::None;
};

// GoogleTest finds this by its name and prints the case's name in a failure message, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ChipFailureTest : public ChipCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

// The failing step (or the command, before its first step) says how it
// ended; a failed step ends the command, which ends once.
TEST_P(ChipFailureTest, TheFailingStepSaysWhyAndTheCommandEndsOnce) {
  const FailureCase& c = GetParam();
  // The chip starts erased, so a burn has nothing in its way and only the injected fault can make
  // a step fail.
  WriteChip(Bytes(k128K, 0xFF));
  if (*c.faults != '\0') sim_.set(test::SimSetting::faults, c.faults);
  Plug(c.plugged);
  // The path is there for the Read rows, which need a file to write to.
  MemoryImage image(Pattern(30000, 2), Path("read.bin"));
  const ChipOutcome& outcome = Run(c.command, image);

  EXPECT_EQ(host_.events, c.events);
  EXPECT_EQ(outcome.failure, c.failure) << Name(outcome.failure);
  EXPECT_EQ(outcome.bytes, c.bytes);
  EXPECT_EQ(outcome.device.error, c.device);
  // The library words its reasons; a call that moved nothing has none.
  EXPECT_EQ(outcome.device.text.empty(), c.device == DeviceError::None || c.device == DeviceError::Unknown);
  // A read that fails partway must not be opened as the new image, although it may have moved some
  // blocks already.
  EXPECT_FALSE(image.taken);
  // A verify that found no chip leaves the handle to the next connect.
  EXPECT_EQ(link_.Handle() != 0, c.command == ChipCommand::Verify && c.failure == ChipFailure::NoChip);
}

// The byte counts follow from blocks of 8192: a fault at the third read or program call leaves 2 x
// 8192 = 16384 bytes done, and one at the second leaves 8192. A call that moves nothing gives no
// reason, so it counts as Unknown. In the last row the first read belongs to the verify, since the
// erase and the burn finish before the fault strikes.
INSTANTIATE_TEST_SUITE_P(
    Commands, ChipFailureTest,
    ::testing::Values(
        FailureCase{"unplugged", ChipCommand::Read, "", false, {"none", "end no-programmer"}, ChipFailure::NoProgrammer,
                    0, DeviceError::NoProgrammer},
        FailureCase{"verify_no_chip", ChipCommand::Verify, "setinfo:*=fail", true, {"no-chip", "end no-chip"},
                    ChipFailure::NoChip, 0},
        FailureCase{"chip_set_up_fails", ChipCommand::EmptyCheck, "setinfo:*=fail", true, {"no-chip", "end no-chip"},
                    ChipFailure::NoChip, 0},
        FailureCase{"read_fails_at_the_third_block", ChipCommand::Read, "read:3=fail", true,
                    {"connected", "start read", "finish read device", "end device"}, ChipFailure::Device, 16384,
                    DeviceError::Fault},
        FailureCase{"read_moves_nothing", ChipCommand::Read, "read:2=zero", true,
                    {"connected", "start read", "finish read device", "end device"}, ChipFailure::Device, 8192,
                    DeviceError::Unknown},
        FailureCase{"erase_fails", ChipCommand::Erase, "erase:1=fail", true,
                    {"connected", "start erase", "finish erase device", "end device"}, ChipFailure::Device, 0,
                    DeviceError::Fault},
        FailureCase{"burn_fails_later", ChipCommand::Burn, "program:3=fail", true,
                    {"connected", "start burn", "finish burn device", "end device"}, ChipFailure::Device, 16384,
                    DeviceError::Fault},
        FailureCase{"auto_stops_at_a_failed_erase", ChipCommand::Auto, "erase:1=fail", true,
                    {"connected", "start erase", "finish erase device", "end device"}, ChipFailure::Device, 0,
                    DeviceError::Fault},
        FailureCase{"auto_verify_fails_first", ChipCommand::Auto, "read:1=fail", true,
                    {"connected", "start erase", "finish erase ok", "start burn", "finish burn ok", "start verify",
                     "finish verify device", "end device"},
                    ChipFailure::Device, 0, DeviceError::Fault}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipCommandsTest, AProtectedChipIsAFailureOfItsOwnWithTheLibrarysReason) {
  WriteChip(Bytes(k128K, 0xFF));
  // This status register value makes the simulated chip refuse both changes, with a reason that
  // has to come back as Protected and not as a plain device failure.
  sim_.set(test::SimSetting::status, "0x1C");
  MemoryImage image(Pattern(1000, 3), "");
  for (const ChipCommand command : {ChipCommand::Erase, ChipCommand::Burn}) {
    host_.events.clear();
    const ChipOutcome& outcome = Run(command, image);
    EXPECT_EQ(outcome.failure, ChipFailure::Protected);
    EXPECT_EQ(outcome.device.error, DeviceError::Protected);
    EXPECT_NE(outcome.device.text.find("protect"), std::string::npos) << outcome.device.text;
    EXPECT_EQ(host_.events.back(), "end protected");
  }
  // No byte of the pattern is FF, so even a single burnt byte would show here.
  EXPECT_EQ(Chip(), Bytes(k128K, 0xFF));
}

TEST_F(ChipCommandsTest, TheEmptyCheckSaysWhereTheFirstUsedByteIs) {
  Bytes chip(k128K, 0xFF);
  // Byte 70000 lies inside the block that starts at 65536. The outcome therefore gives two
  // figures: the exact address of the used byte, and the bytes of the whole blocks found empty
  // before it.
  chip[70000] = 0x00;
  WriteChip(chip);
  MemoryImage none({}, "");
  const ChipOutcome& outcome = Run(ChipCommand::EmptyCheck, none);
  EXPECT_EQ(outcome.failure, ChipFailure::NotEmpty);
  EXPECT_EQ(outcome.firstUsed, 70000u);
  EXPECT_EQ(outcome.bytes, 65536u);  // the blocks before it
  EXPECT_EQ(host_.events, (Events{"connected", "start empty", "finish empty not-empty", "end not-empty"}));
}

// --- the questions ----------------------------------------------------------------

TEST_F(ChipCommandsTest, TheSizeQuestionComesFirstAndANoChangesNothing) {
  WriteChip(Pattern(k128K, 4));
  // The image is 131072 + 5000 = 136072 bytes long, the figure the recorded question shows.
  MemoryImage image(Pattern(k128K + 5000, 5), "");
  for (const ChipCommand command : {ChipCommand::Burn, ChipCommand::Auto}) {
    host_.events.clear();
    const ChipOutcome& outcome = Run(command, image);
    EXPECT_EQ(host_.events, (Events{"connected", "ask-overflow 136072>131072", "end declined"}));
    EXPECT_EQ(outcome.failure, ChipFailure::Declined);
    // The refusal comes before any step has started, so the outcome names none, while both sizes
    // are filled in for the host's message.
    EXPECT_FALSE(outcome.step);
    EXPECT_EQ(outcome.imageLength, k128K + 5000u);
    EXPECT_EQ(outcome.chipSize, k128K);
  }
  EXPECT_EQ(Chip(), Pattern(k128K, 4));

  // Without a programmer the burn still asks (of the size it last knew),
  // then says there is none.
  Plug(false);
  host_.events.clear();
  // Accepting lets the burn get past the question and reach the missing programmer; a refusal
  // would end it as declined. The size in the question comes from the link, which still holds it
  // from the runs above.
  host_.acceptOverflow = true;
  EXPECT_EQ(Run(ChipCommand::Burn, image).failure, ChipFailure::NoProgrammer);
  EXPECT_EQ(host_.events, (Events{"none", "ask-overflow 136072>131072", "end no-programmer"}));
}

TEST_F(ChipCommandsTest, AnAcceptedOverflowBurnsAndComparesWhatFits) {
  WriteChip(Bytes(k128K, 0xFF));
  const Bytes bytes = Pattern(k128K + 5000, 6);
  MemoryImage image(bytes, "");
  host_.acceptOverflow = true;
  const ChipOutcome& outcome = Run(ChipCommand::Auto, image);
  EXPECT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.Overflow());
  // The count stops at the end of the chip: the 5000 bytes past it are neither burnt nor compared,
  // and the command still ends as a success.
  EXPECT_EQ(outcome.bytes, k128K);
  EXPECT_EQ(Chip(), Bytes(bytes.begin(), bytes.begin() + k128K));
  // Progress counts against the whole image.
  EXPECT_EQ((host_.lastProgress[ChipStep::Burn]), (std::pair<std::uint64_t, std::uint64_t>{k128K, k128K + 5000}));
}

// Separates how often the host was asked from how many differences the outcome counts, since an
// answer can end the questions without ending the count.
struct DifferenceCase {
  const char* name;
  DifferenceAnswer answer;
  std::size_t asked;
  std::int64_t counted;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }

class DifferenceTest : public ChipCommandsTest, public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(DifferenceTest, TheAnswerDecidesHowFarTheVerifyGoes) {
  const DifferenceCase& c = GetParam();
  const Bytes bytes = Pattern(20000, 7);
  Bytes chip(k128K, 0xFF);
  std::copy(bytes.begin(), bytes.end(), chip.begin());
  // Inverting a byte makes it differ whatever it was. The three places fall into three different
  // 8192-byte blocks, and 19999 is the image's last byte, so the verify has to carry on across
  // blocks up to the very end.
  for (const std::size_t at : {100u, 9000u, 19999u}) chip[at] = static_cast<std::uint8_t>(~chip[at]);
  WriteChip(chip);
  MemoryImage image(bytes, "");
  host_.answer = c.answer;
  const ChipOutcome& outcome = Run(ChipCommand::Verify, image);
  EXPECT_EQ(outcome.failure, ChipFailure::Differences);
  EXPECT_EQ(outcome.differences, c.counted);
  EXPECT_EQ(std::count_if(host_.events.begin(), host_.events.end(),
                          [](const std::string& e) { return e.rfind("difference ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(c.asked));
  // The entries before it are "connected" and "start verify". Whatever the answer, the first
  // difference is reported at the lowest address.
  EXPECT_EQ(host_.events[2], "difference 100");
  EXPECT_EQ(host_.events.back(), "end differences");
}

// Continue asks at each of the three differences, NoMoreReminders asks once but still counts all
// three, and Stop ends the verify with the one it was asked about.
INSTANTIATE_TEST_SUITE_P(Answers, DifferenceTest,
                         ::testing::Values(DifferenceCase{"continue", DifferenceAnswer::Continue, 3, 3},
                                           DifferenceCase{"no_more", DifferenceAnswer::NoMoreReminders, 1, 3},
                                           DifferenceCase{"stop", DifferenceAnswer::Stop, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- size, image, stop and a second verify ------------------------------------------

TEST_F(ChipCommandsTest, ASizeThatNothingTellsEndsTheCommandBeforeItsStep) {
  WriteChip(Bytes(k128K, 0xFF));
  // An id the library does not know and no SFDP table leave the link nothing to take a size from.
  // The chip is still found, so the command connects before it ends.
  sim_.set(test::SimSetting::jedec, "123411").set(test::SimSetting::sfdp, "off");
  MemoryImage none({}, "");
  EXPECT_EQ(Run(ChipCommand::EmptyCheck, none).failure, ChipFailure::SizeUnknown);
  EXPECT_EQ(link_.SizeState(), ChipSizeState::Unknown);
  EXPECT_EQ(host_.events, (Events{"connected", "end size-unknown"}));

  // Three address bytes reach 2^24 bytes, which is 16 MiB. A picked size stays with the link for
  // the commands that follow.
  link_.PickChipSize(*ChipTypeCapacity(8));  // 32 MiB: past what 3-byte addresses reach
  EXPECT_EQ(Run(ChipCommand::EmptyCheck, none).failure, ChipFailure::BeyondReach);
  // With the true size picked, the same check on the same unknown chip runs through.
  link_.PickChipSize(k128K);
  EXPECT_TRUE(Run(ChipCommand::EmptyCheck, none).ok());
  EXPECT_EQ(link_.ChipSize(), k128K);
}

TEST_F(ChipCommandsTest, WithoutAnImageBurnVerifyAndAutoDoNotConnect) {
  MemoryImage closed({}, "");
  // These three commands need the image's bytes, so they look for an open image first. The single
  // event shows that no connection was tried.
  closed.open = false;
  for (const ChipCommand command : {ChipCommand::Burn, ChipCommand::Verify, ChipCommand::Auto}) {
    host_.events.clear();
    const ChipOutcome& outcome = Run(command, closed);
    EXPECT_EQ(outcome.failure, ChipFailure::NoImage);
    EXPECT_EQ(host_.events, Events{"end no-image"});
  }
}

TEST_F(ChipCommandsTest, AStopEndsATransferAtItsNextBlock) {
  WriteChip(Bytes(k128K, 0xFF));
  MemoryImage image({}, Path("read.bin"));
  // Each progress event here stands for one block of 8192 bytes, so the stop is seen after the
  // second one, with 16384 bytes read.
  host_.stopAfterProgress = 2;
  const ChipOutcome& outcome = Run(ChipCommand::Read, image);
  EXPECT_EQ(outcome.failure, ChipFailure::Stopped);
  EXPECT_EQ(outcome.bytes, 16384u);
  EXPECT_EQ(host_.events, (Events{"connected", "start read", "finish read stopped", "end stopped"}));
  // The part that was read is not opened as an image.
  EXPECT_FALSE(image.taken);
}

TEST_F(ChipCommandsTest, AVerifyWhileTheHostsVerifyRunsDoesNothing) {
  WriteChip(Bytes(k128K, 0xFF));
  MemoryImage image(Pattern(100, 8), "");
  host_.verifyBusy = true;
  // Built by hand because the test needs the result of Run itself. A refused start returns false
  // and sends no event at all, not even an end.
  commands_ = std::make_unique<ChipCommands>(link_, host_, image);
  EXPECT_FALSE(commands_->Run(ChipCommand::Verify));
  EXPECT_TRUE(host_.events.empty());
}

TEST_F(ChipCommandsTest, AReadHandsOverTheWholeChip) {
  const Bytes chip = Pattern(k128K, 9);
  WriteChip(chip);
  // The working image is empty and plays no part: the bytes go to the file at the image's chip
  // path, and opening that file is the hand-over.
  MemoryImage image({}, Path("read.bin"));
  const ChipOutcome& outcome = Run(ChipCommand::Read, image);
  EXPECT_TRUE(outcome.ok());
  EXPECT_TRUE(image.taken);
  EXPECT_EQ(outcome.bytes, k128K);
  std::ifstream in(Path("read.bin"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), chip);
}

// --- an image shorter than the chip, a verify of a longer one ---------------------

TEST_F(ChipCommandsTest, AShortImageRefusedChangesNothing) {
  WriteChip(Pattern(k128K, 10));
  MemoryImage image(Pattern(30000, 11), "");
  host_.shortAnswer = ShortImageAnswer::Refuse;
  // All three commands compare the image's length with the chip's, so each asks before its first
  // step and a refusal ends each the same way.
  for (const ChipCommand command : {ChipCommand::Burn, ChipCommand::Auto, ChipCommand::Verify}) {
    host_.events.clear();
    host_.questions.clear();
    const ChipOutcome& outcome = Run(command, image);
    EXPECT_EQ(outcome.failure, ChipFailure::Declined);
    EXPECT_FALSE(outcome.step);
    EXPECT_EQ(host_.questions, std::vector<std::string>{"short 30000<131072"});
    EXPECT_EQ(host_.events, (Events{"connected", "end declined"}));
  }
  EXPECT_EQ(Chip(), Pattern(k128K, 10));
}

// Padded, the rest of the chip is erased and checked: Auto leaves it FF,
// and a verify counts a byte there that is not.
TEST_F(ChipCommandsTest, APaddedImageLeavesAndChecksTheRestErased) {
  // Starting from zeros shows that the rest of the chip turns FF by the erase, and was not FF to
  // begin with.
  WriteChip(Bytes(k128K, 0x00));
  const Bytes bytes = Pattern(30000, 12);
  MemoryImage image(bytes, "");
  host_.shortAnswer = ShortImageAnswer::Pad;
  const ChipOutcome& written = Run(ChipCommand::Auto, image);
  EXPECT_TRUE(written.ok());
  EXPECT_TRUE(written.padded);
  // The padding does not change the image's own length; only the range that is burnt and verified
  // grows to the whole chip.
  EXPECT_EQ(written.imageLength, 30000u);
  EXPECT_EQ(written.bytes, k128K);  // the verify compared the whole chip
  EXPECT_EQ((host_.lastProgress[ChipStep::Burn]), (std::pair<std::uint64_t, std::uint64_t>{k128K, k128K}));
  Bytes expected(k128K, 0xFF);
  std::copy(bytes.begin(), bytes.end(), expected.begin());
  EXPECT_EQ(Chip(), expected);

  // Address 100000 is past the image's 30000 bytes, so this byte can differ only from the padding.
  // The next verify counts it as its one difference.
  expected[100000] = 0x12;
  WriteChip(expected);
  host_.answer = DifferenceAnswer::NoMoreReminders;
  const ChipOutcome& verified = Run(ChipCommand::Verify, image);
  EXPECT_EQ(verified.failure, ChipFailure::Differences);
  EXPECT_EQ(verified.differences, 1);
  // As it is, the verify compares the image's bytes alone.
  host_.shortAnswer = ShortImageAnswer::AsIs;
  // The stray byte at 100000 is still on the chip, and the verify passes because it stops after
  // 30000 bytes.
  EXPECT_TRUE(Run(ChipCommand::Verify, image).ok());
  EXPECT_EQ(commands_->Outcome().bytes, 30000u);

  // A burn cannot make written cells FF: padded onto them, it fails.
  WriteChip(Bytes(k128K, 0x00));
  host_.shortAnswer = ShortImageAnswer::Pad;
  // The image's 100 zeros match what the chip already holds, so only the FF padding after them can
  // make the burn fail.
  MemoryImage zeros(Bytes(100, 0x00), "");
  const ChipOutcome& burned = Run(ChipCommand::Burn, zeros);
  EXPECT_EQ(burned.failure, ChipFailure::Device);
  EXPECT_EQ(burned.device.error, DeviceError::NotWritten);
}

TEST_F(ChipCommandsTest, AVerifyOfAnImageLargerThanTheChipAsksFirst) {
  const Bytes bytes = Pattern(k128K + 5000, 13);
  // The chip holds the first 131072 bytes of the image, so once the question is accepted the
  // comparison finds no difference.
  WriteChip(Bytes(bytes.begin(), bytes.begin() + k128K));
  MemoryImage image(bytes, "");
  // This question is separate from the burn's: it goes to AcceptVerifyOverflow and lands in
  // questions, not in events.
  host_.acceptVerifyOverflow = false;
  const ChipOutcome& refused = Run(ChipCommand::Verify, image);
  EXPECT_EQ(refused.failure, ChipFailure::Declined);
  EXPECT_EQ(host_.questions, std::vector<std::string>{"verify-overflow 136072>131072"});
  EXPECT_EQ(host_.events, (Events{"connected", "end declined"}));
  host_.acceptVerifyOverflow = true;
  const ChipOutcome& compared = Run(ChipCommand::Verify, image);
  EXPECT_TRUE(compared.ok());
  EXPECT_TRUE(compared.Overflow());
  EXPECT_EQ(compared.bytes, k128K);
}

// --- a 1.8 V chip, a stop before the erase ------------------------------------------

TEST_F(ChipCommandsTest, ALowVoltageChipIsToldOnceBeforeItChanges) {
  // A chip of 1 MiB and an image of the same length, so neither size question comes up.
  WriteChip(Bytes(1 << 20, 0xFF));
  sim_.set(test::SimSetting::jedec, "EF6014");  // W25Q80EW, 1.65-1.95 V
  MemoryImage image(Pattern(1 << 20, 14), "");
  Run(ChipCommand::Auto, image);
  // Auto changes the chip in two steps, but the notice comes once, ahead of the erase.
  EXPECT_EQ(host_.events, (Events{"connected", "low-voltage W25Q80EW", "start erase", "finish erase ok", "start burn",
                                  "finish burn ok", "start verify", "finish verify ok", "end ok"}));
  EXPECT_TRUE(commands_->Outcome().identity.LowVoltage());
  for (const ChipCommand command : {ChipCommand::Erase, ChipCommand::Burn}) {
    host_.events.clear();
    Run(command, image);
    // The notice follows directly on the connect. Each command gives it anew, even for a chip the
    // link has met before.
    EXPECT_EQ(host_.events.at(1), "low-voltage W25Q80EW");
  }
  // These commands leave the chip's content alone, so they give no notice. The image here has a
  // path, since the read needs a file to write to.
  for (const ChipCommand command : {ChipCommand::Read, ChipCommand::Verify, ChipCommand::EmptyCheck}) {
    host_.events.clear();
    MemoryImage target(Pattern(1 << 20, 14), Path("read.bin"));
    Run(command, target);
    EXPECT_EQ(std::count_if(host_.events.begin(), host_.events.end(),
                            [](const std::string& e) { return e.rfind("low-voltage", 0) == 0; }),
              0);
  }
  // A 3.3 V part says nothing.
  sim_.set(test::SimSetting::jedec, "");
  host_.events.clear();
  Run(ChipCommand::Erase, image);
  EXPECT_EQ(host_.events, (Events{"connected", "start erase", "finish erase ok", "end ok"}));
}

TEST_F(ChipCommandsTest, AStopBeforeTheEraseLeavesTheChipAsItWas) {
  WriteChip(Pattern(k128K, 15));
  MemoryImage image(Pattern(k128K, 16), "");
  // With 0 the stop is already requested when the command begins. The erase step still starts and
  // finishes in the events, as stopped, and the pattern left on the chip shows that nothing was
  // erased.
  host_.stopAfterProgress = 0;
  const ChipOutcome& outcome = Run(ChipCommand::Auto, image);
  EXPECT_EQ(outcome.failure, ChipFailure::Stopped);
  EXPECT_EQ(outcome.step, ChipStep::Erase);
  EXPECT_EQ(host_.events, (Events{"connected", "start erase", "finish erase stopped", "end stopped"}));
  EXPECT_EQ(Chip(), Pattern(k128K, 15));
}

// --- the link: its programmer, a chip named for it, its calls -------------------------

TEST_F(ChipCommandsTest, TheLinkTellsItsProgrammerTakesANamedChipAndLogsItsCalls) {
  WriteChip(Bytes(2 << 20, 0xFF));
  sim_.set(test::SimSetting::jedec, "123415");
  sim_.set(test::SimSetting::sfdp, "off");
  std::vector<DeviceCall> calls;
  link_.LogCalls([&](const DeviceCall& call) { calls.push_back(call); });
  // A chip that answers counts as connected even when its size is unknown; the two are told apart
  // by the link's state and its SizeState.
  ASSERT_EQ(link_.Connect(host_), LinkState::Chip);
  EXPECT_EQ(link_.SizeState(), ChipSizeState::Unknown);
  const ProgrammerIdentity programmer = link_.Programmer();
  EXPECT_TRUE(programmer.described);
  EXPECT_TRUE(programmer.simulated);
  EXPECT_EQ(programmer.backend, "sim");
  EXPECT_FALSE(programmer.clockSettable);
  // Closed before the list is built, so that the close appears in the log as well.
  link_.Close();
  std::vector<std::string> names;
  for (const DeviceCall& call : calls) names.push_back(call.function);
  // The whole sequence of one connection. It holds no read, program or erase call: connecting only
  // opens, sets up and asks.
  EXPECT_EQ(names, (std::vector<std::string>{"XB90T4Enum", "XB90T4Open", "XB90T4UsbSelfTest",
                                             "XB90T4GetProgrammerInfo", "XB90T4SetFlashInfo", "XB90T4SetWriteTime",
                                             "XB90T4GetFlashInfo", "XB90T4GetChipInfo", "XB90T4Close"}));
  std::vector<std::pair<std::string, std::int64_t>> outputs;
  // Index 6 is XB90T4GetFlashInfo in the list above. The outputs are copied into pairs with
  // std::string names so that they compare by their text.
  for (const auto& [name, value] : calls[6].outputs) outputs.emplace_back(name, value);
  EXPECT_EQ(outputs, (std::vector<std::pair<std::string, std::int64_t>>{{"family", 5}, {"size_code", 0}}));

  // Named before the connect, the part supplies the name, the size and the voltage range that the
  // unknown id could not. The id the chip gave is kept beside them, still 0x123415.
  link_.ForceChip("W25Q16JV");
  ASSERT_EQ(link_.Connect(host_), LinkState::Chip);
  const ChipIdentity identity = link_.Identity();
  EXPECT_TRUE(identity.Forced());
  EXPECT_EQ(identity.name, "W25Q16JV");
  EXPECT_EQ(identity.jedecId, 0x123415u);
  EXPECT_EQ(identity.size, 2u << 20);
  EXPECT_EQ(identity.minMv, 2700u);
  EXPECT_EQ(link_.SizeState(), ChipSizeState::Known);
  EXPECT_EQ(link_.ChipSize(), 2u << 20);
  link_.Close();
}

// --- why no programmer could be opened -------------------------------------------

// The library's own reasons, end to end: a simulated programmer that is not
// plugged in, and a simulated CH341A whose jumper is on serial mode.
TEST_F(ChipCommandsTest, AConnectWithoutAProgrammerCarriesTheLibrarysReason) {
  MemoryImage image(Pattern(k128K, 1), "");
  // Nothing is plugged in, so the connect fails before any chip matters; the chip file does not
  // even exist yet.
  Plug(false);
  const ChipOutcome& unplugged = Run(ChipCommand::Read, image);
  EXPECT_EQ(unplugged.failure, ChipFailure::NoProgrammer);
  EXPECT_EQ(unplugged.device.error, DeviceError::NoProgrammer);
  EXPECT_NE(unplugged.device.text.find("no simulated programmer attached"), std::string::npos) << unplugged.device.text;

  // The settings take effect at the next connect, without loading the library again. This backend
  // has a chip setting of its own, pointed here at the same file.
  sim_.set(test::SimSetting::backend, "ch341a")
      .set(test::SimSetting::ch341aChip, Path("chip.bin"))
      .set(test::SimSetting::ch341aMode, "serial");
  Plug(true);
  const ChipOutcome& serial = Run(ChipCommand::Erase, image);
  EXPECT_EQ(serial.failure, ChipFailure::NoProgrammer);
  // The failure kind stays NoProgrammer, since none could be opened, while the device error tells
  // that one is attached in the wrong mode.
  EXPECT_EQ(serial.device.error, DeviceError::WrongMode);
  EXPECT_NE(serial.device.text.find("serial mode"), std::string::npos) << serial.device.text;
  // Detection connects by itself, without a command, and has to give the same reason. The outcome
  // above can still be compared because no new Run has replaced it.
  const Detection found = DetectChip(link_, host_);
  EXPECT_EQ(found.state, LinkState::None);
  EXPECT_EQ(found.device.error, DeviceError::WrongMode);
  EXPECT_EQ(found.device.text, serial.device.text);

  // Once a programmer opens, no reason is left over from before.
  sim_.set(test::SimSetting::ch341aMode, "spi");
  WriteChip(Bytes(k128K, 0xFF));
  EXPECT_EQ(Run(ChipCommand::EmptyCheck, image).failure, ChipFailure::None);
  // The link keeps the reason of a failed open, so a successful one has to clear it, or a later
  // failure of another kind could be shown with it.
  EXPECT_EQ(link_.OpenFailure().error, DeviceError::None);
}

// --verbose shows the library's own answer to XB90T4GetLastError (the
// simulator's fault code), not the engine's name for it.
TEST_F(ChipCommandsTest, AFailedCallShowsTheLibrarysOwnReasonCode) {
  WriteChip(Bytes(k128K, 0xFF));
  sim_.set(test::SimSetting::faults, "read:*=fail");
  std::vector<DeviceCall> calls;
  link_.LogCalls([&](const DeviceCall& call) { calls.push_back(call); });
  MemoryImage image(Pattern(30000, 2), Path("read.bin"));
  const ChipOutcome& outcome = Run(ChipCommand::Read, image);
  EXPECT_EQ(outcome.device.error, DeviceError::Fault);
  // The function's name is made a std::string so that the text is compared and not the pointers.
  // This finds the first such call in the log.
  const auto asked = std::find_if(calls.begin(), calls.end(), [](const DeviceCall& call) {
    return std::string(call.function) == "XB90T4GetLastError";
  });
  ASSERT_NE(asked, calls.end());
  // The log holds the library's raw code, while the outcome holds the engine's DeviceError for it;
  // the text is the same in both.
  EXPECT_EQ(asked->result, OSTRAVE_ERROR_FAULT);
  EXPECT_EQ(asked->text, outcome.device.text);
}

// What a fake library answers: Enum's count, Open's handle, and the reason
// XB90T4GetOpenError gives.
struct OpenScript {
  int count = 0;
  int handle = -1;
  int code = OSTRAVE_ERROR_NONE;
  std::string text;
};
// The scripted functions are plain function pointers and cannot carry state, so they read it from
// here. Each case sets the whole script before its link connects.
OpenScript openScript;

int ScriptedEnum() { return openScript.count; }
// Ignores the index asked for. A negative handle means that the open failed.
int ScriptedOpen(int) { return openScript.handle; }
int ScriptedOpenError(char* text, int capacity) {
  // snprintf cuts the text to the caller's buffer and ends it with a zero. Passing the text
  // through "%s" keeps a percent sign in it from being read as a format. The code is returned
  // whether or not there is room for text.
  if (text != nullptr && capacity > 0) std::snprintf(text, static_cast<std::size_t>(capacity), "%s", openScript.text.c_str());
  return openScript.code;
}

struct OpenFailureCase {
  const char* name;
  OpenScript script;
  // When false, the lookup gives a null pointer for that name, as for a library that lacks the
  // function.
  bool hasOpenError;  // the library exports XB90T4GetOpenError
  DeviceError error;
  const char* text;
};

class OpenFailureTest : public ChipCommandsTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// Whether Enum found none or Open failed, the reason is the one the library
// gave right after that call; a library without the function gives none.
TEST_P(OpenFailureTest, EveryCommandAndTheDetectionCarryIt) {
  const OpenFailureCase& c = GetParam();
  openScript = c.script;
  const platform::LibraryHandle library = library_;
  const bool hasOpenError = c.hasOpenError;
  // The fixture's link_ is bound to the real functions, so the test needs a link of its own. Enum,
  // Open and GetOpenError come from the script and every other name from the loaded library.
  ChipLink link(0, 0);
  // Bind has to succeed even when XB90T4GetOpenError is missing, which makes that function
  // optional.
  ASSERT_TRUE(link.Bind([library, hasOpenError](const char* name) -> void* {
                    const std::string wanted(name);
                    if (wanted == "XB90T4Enum") return reinterpret_cast<void*>(&ScriptedEnum);
                    if (wanted == "XB90T4Open") return reinterpret_cast<void*>(&ScriptedOpen);
                    if (wanted == "XB90T4GetOpenError") {
                      return hasOpenError ? reinterpret_cast<void*>(&ScriptedOpenError) : nullptr;
                    }
                    return platform::findSymbol(library, name);
                  }).empty());
  std::vector<DeviceCall> calls;
  link.LogCalls([&](const DeviceCall& call) { calls.push_back(call); });
  MemoryImage image(Pattern(k128K, 1), "");
  // One link serves all three commands, so the reason has to come back at each failed connect and
  // not only at the first.
  for (const ChipCommand command : {ChipCommand::Erase, ChipCommand::EmptyCheck, ChipCommand::Read}) {
    ChipCommands commands(link, host_, image);
    EXPECT_FALSE(commands.Run(command));
    EXPECT_EQ(commands.Outcome().failure, ChipFailure::NoProgrammer);
    EXPECT_EQ(commands.Outcome().device.error, c.error);
    EXPECT_EQ(commands.Outcome().device.text, c.text);
  }
  const Detection found = DetectChip(link, host_);
  EXPECT_EQ(found.device.error, c.error);
  EXPECT_EQ(found.device.text, c.text);
  // --verbose shows the question and the library's own answer.
  const auto asked = std::find_if(calls.begin(), calls.end(), [](const DeviceCall& call) {
    return std::string(call.function) == "XB90T4GetOpenError";
  });
  // A library without the function is not asked, and so its log shows no such call.
  EXPECT_EQ(asked != calls.end(), c.hasOpenError);
  if (asked != calls.end()) {
    EXPECT_EQ(asked->result, c.script.code);
    EXPECT_EQ(asked->text, c.text);
  }
  // Unbound while the library is still loaded, as TearDown does for link_.
  link.Unbind();
}

// A count of 0 covers the reasons given after Enum, a count of 1 or 2 with a negative handle those
// given after Open. With OSTRAVE_ERROR_NONE the result is Unknown and not None, because the
// connect did fail. The last row scripts a code and the text "unseen" that must not appear, since
// the link cannot ask for them.
INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"no_access_at_open",
                        {1, -1, OSTRAVE_ERROR_NO_ACCESS, "no permission to open the CH341A: install 71-brevix-ch341a.rules"},
                        true, DeviceError::NoAccess, "no permission to open the CH341A: install 71-brevix-ch341a.rules"},
        OpenFailureCase{"in_use_at_open", {1, -3, OSTRAVE_ERROR_IN_USE, "the CH347 is in use"}, true,
                        DeviceError::InUse, "the CH347 is in use"},
        OpenFailureCase{"wrong_mode_at_enum", {0, -1, OSTRAVE_ERROR_WRONG_MODE, "a CH341A is attached in serial mode"},
                        true, DeviceError::WrongMode, "a CH341A is attached in serial mode"},
        OpenFailureCase{"none_attached", {0, -1, OSTRAVE_ERROR_NO_PROGRAMMER, "no CH341A programmer found"}, true,
                        DeviceError::NoProgrammer, "no CH341A programmer found"},
        OpenFailureCase{"open_failed", {2, -1, OSTRAVE_ERROR_DEVICE, "cannot open the CH341A: I/O error"}, true,
                        DeviceError::ProgrammerGone, "cannot open the CH341A: I/O error"},
        // Enum found one, but not the one asked for: the library has no reason.
        OpenFailureCase{"index_past_the_count", {0, -1, OSTRAVE_ERROR_NONE, ""}, true, DeviceError::Unknown, ""},
        OpenFailureCase{"library_without_the_function", {0, -1, OSTRAVE_ERROR_NO_ACCESS, "unseen"}, false,
                        DeviceError::Unknown, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app

namespace brevix::app {
namespace {

// The library's reason codes as the engine names them: the reasons the
// hosts act on keep their meaning, a code this program does not know is
// an unknown reason, and a library without the function gives no reason.
TEST(DeviceErrorTest, TheLibrarysCodesMapOntoTheEnginesReasons) {
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_NONE), DeviceError::None);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_PROTECTED), DeviceError::Protected);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_DEVICE), DeviceError::ProgrammerGone);
  // The library's verify error after programming becomes NotWritten, the reason a padded burn onto
  // written cells ends with above.
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_VERIFY), DeviceError::NotWritten);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_REFUSED), DeviceError::Refused);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_NO_PROGRAMMER), DeviceError::NoProgrammer);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_NO_ACCESS), DeviceError::NoAccess);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_IN_USE), DeviceError::InUse);
  EXPECT_EQ(DeviceErrorFromCode(OSTRAVE_ERROR_WRONG_MODE), DeviceError::WrongMode);
  // A code outside the known ones, on either side of the range, becomes Unknown and not None, so a
  // failure does not pass for a success.
  EXPECT_EQ(DeviceErrorFromCode(99), DeviceError::Unknown);
  EXPECT_EQ(DeviceErrorFromCode(-1), DeviceError::Unknown);

  // An empty DeviceExtras stands for a library that exports none of the optional functions. Both
  // fetches are made after something went wrong, so they answer Unknown with an empty text, not
  // None.
  const DeviceFailure none = FetchDeviceFailure(DeviceExtras{}, 1);
  EXPECT_EQ(none.error, DeviceError::Unknown);
  EXPECT_TRUE(none.text.empty());
  const DeviceFailure noOpenReason = FetchOpenFailure(DeviceExtras{});
  EXPECT_EQ(noOpenReason.error, DeviceError::Unknown);
  EXPECT_TRUE(noOpenReason.text.empty());
}

}  // namespace
}  // namespace brevix::app
