// libostrave.so as the program uses it: loaded with dlopen, the eleven
// functions bound by name, the simulated programmer steered through its
// settings between calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devices/ostrave/ostrave.h"
#include "tests/devices/chip_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using brevix::test::pattern;
using brevix::test::readBytes;

// Size of the chip file that SetUp makes: a test that calls neither useChip nor writeSparseFile
// works on 128 KiB, size code 0x10.
constexpr std::uint64_t k128K = 128 * 1024;
// The largest count one transfer may have; one byte more is refused as a bad argument. Loops that
// step by it without trimming the last block need a total that is a multiple of it.
constexpr int kBlock = OSTRAVE_MAX_TRANSFER;

// The slots stay null until SetUpTestSuite fills them. Calls go through these pointers instead of
// linked symbols, so a missing or renamed export fails at the lookup, by name.
struct Api {
  XB90T4EnumFn enumerate = nullptr;
  XB90T4OpenFn open = nullptr;
  XB90T4UsbSelfTestFn selfTest = nullptr;
  XB90T4CloseFn close = nullptr;
  XB90T4SetFlashInfoFn setFlashInfo = nullptr;
  XB90T4SetWriteTimeFn setWriteTime = nullptr;
  XB90T4GetFlashInfoFn getFlashInfo = nullptr;
  XB90T4InitFlashFn initFlash = nullptr;
  XB90T4ProgramFn program = nullptr;
  XB90T4ReadFn read = nullptr;
  XB90T4SetBP1Fn setBP1 = nullptr;
};

// Fn is deduced from the slot, so the address is cast to whatever pointer type the slot has. dlsym
// matches the name alone: a signature that differs from the library's would not be noticed here.
// ASSERT_NE returns from bind but not from its caller, so the remaining names are still tried
// after a failure.
template <typename Fn>
void bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  ASSERT_NE(slot, nullptr) << name;
}

// The library is loaded once per test suite, while the plug and chip files are new for each test.
// The environment variables are the controls: the library runs in this process and sees a change
// made between two calls. Derived parameterized fixtures share the static members, and each suite
// loads and binds them again.
class Ostrave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves undefined symbols at load time, so a missing dependency fails here and not
    // in the middle of a test. RTLD_LOCAL keeps the library's names out of the global scope,
    // leaving dlsym on this handle as the way in.
    library_ = dlopen(OSTRAVE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    bind(library_, "XB90T4Enum", api_.enumerate);
    bind(library_, "XB90T4Open", api_.open);
    bind(library_, "XB90T4UsbSelfTest", api_.selfTest);
    bind(library_, "XB90T4Close", api_.close);
    bind(library_, "XB90T4SetFlashInfo", api_.setFlashInfo);
    bind(library_, "XB90T4SetWriteTime", api_.setWriteTime);
    bind(library_, "XB90T4GetFlashInfo", api_.getFlashInfo);
    bind(library_, "XB90T4InitFlash", api_.initFlash);
    bind(library_, "XB90T4Program", api_.program);
    bind(library_, "XB90T4Read", api_.read);
    bind(library_, "XB90T4SetBP1", api_.setBP1);
  }
  static void TearDownTestSuite() {
    // The handle is null if dlopen failed. It is set back to null below so that SetUp cannot take
    // a closed library for a loaded one; the pointers in api_ must not be called until the next
    // suite binds them again.
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test calls through
    // null pointers. TearDown still runs, but opened_ is empty then and it calls nothing in the
    // library.
    ASSERT_NE(library_, nullptr);
    plug_ = dir_.file("plug");
    chip_ = dir_.file("chip.bin");
    plugIn();
    // All 0xFF is the erased state, so a test can program this chip without erasing it first.
    brevix::test::writeChipFile(chip_, k128K, 0xFF);
    setenv("OSTRAVE_SIM_PLUG", plug_.c_str(), 1);
    setenv("OSTRAVE_SIM_CHIP", chip_.c_str(), 1);
    // Values inherited from the shell that started the tests would change the results, so the
    // optional settings start out unset.
    for (const char* name : {"OSTRAVE_SIM_FAULTS", "OSTRAVE_SIM_STATUS", "OSTRAVE_BACKEND"}) {
      unsetenv(name);
    }
  }

  void TearDown() override {
    // Some tests have closed their handle already. The second close answers failure, which is
    // ignored here.
    for (int handle : opened_) api_.close(handle);
    // The environment belongs to the whole process: a fault rule or status left set would reach
    // the next test.
    for (const char* name : {"OSTRAVE_SIM_PLUG", "OSTRAVE_SIM_CHIP", "OSTRAVE_SIM_FAULTS",
                             "OSTRAVE_SIM_STATUS", "OSTRAVE_BACKEND"}) {
      unsetenv(name);
    }
  }

  // An empty file is enough, since its presence is what counts as an attached programmer.
  void plugIn() { brevix::test::writeChipFile(plug_, 0, 0); }
  void unplug() { ::unlink(plug_.c_str()); }
  void useChip(std::uint64_t size, std::uint8_t fill) {
    brevix::test::writeChipFile(chip_, size, fill);
  }

  // Remembers handles that are real, so TearDown can close them even when a test stops at a failed
  // ASSERT. Failures are negative and are passed on without being kept.
  int open() {
    int handle = api_.open(0);
    if (handle > 0) opened_.push_back(handle);
    return handle;
  }
  // The connect sequence of the program, up to a chip ready for use.
  int connect() {
    // ASSERT macros cannot be used in a function that returns a value, so a failed step is
    // recorded and the sequence goes on. It needs both a plugged programmer and a chip: tests
    // without a chip call open() instead. Its calls also count for fault rules, one each of self
    // test, set info and write time.
    EXPECT_EQ(api_.enumerate(), 1);
    int handle = open();
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(api_.selfTest(handle));
    EXPECT_TRUE(api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, 0));
    EXPECT_TRUE(api_.setWriteTime(handle, 5));
    return handle;
  }
  // Shrinks out to the count the library reports, so its size tells how much arrived: 100 after a
  // read cut to 100 bytes, 0 after a failure that reports nothing. The 0xA5 filler exposes bytes
  // that were counted but not delivered. The count must not be negative, as it becomes a vector
  // size; tests of bad counts call api_.read directly.
  int read(int handle, std::uint32_t address, Bytes& out, int count) {
    out.assign(static_cast<std::size_t>(count), 0xA5);
    int got = -1;
    int ok = api_.read(handle, out.data(), count, address, &got);
    out.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return ok;
  }
  int program(int handle, std::uint32_t address, const Bytes& data, int* written) {
    return api_.program(handle, data.data(), static_cast<int>(data.size()), address, written);
  }
  // Looks at the chip's file directly, so a check does not depend on the library's own read.
  Bytes chipBytes(std::uint64_t offset, std::size_t n) { return readBytes(chip_, offset, n); }

  static inline void* library_ = nullptr;
  static inline Api api_;
  brevix::test::TempDir dir_;
  std::string plug_;
  std::string chip_;
  std::vector<int> opened_;
};

// ---- detection ------------------------------------------------------------------

struct SizeCase {
  std::uint64_t size;
  int code;
};

class OstraveSizes : public Ostrave, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(OstraveSizes, GetFlashInfoAnswersFamilyFiveAndTheSignatureAsSizeCode) {
  // Replaces the 128 KiB file from SetUp before connecting. The file's size alone selects the chip
  // here.
  brevix::test::writeSparseFile(chip_, GetParam().size);
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(family, 5);
  EXPECT_EQ(code, GetParam().code);
}

// The code is the base-2 logarithm of the size, less one: 128 KiB is 2^17 and gives 16 = 0x10, 16
// MiB is 2^24 and gives 23 = 0x17. Each doubling adds one.
INSTANTIATE_TEST_SUITE_P(Chips, OstraveSizes,
                         ::testing::Values(SizeCase{128 * 1024, 0x10}, SizeCase{256 * 1024, 0x11},
                                           SizeCase{512 * 1024, 0x12}, SizeCase{1 << 20, 0x13},
                                           SizeCase{2 << 20, 0x14}, SizeCase{4 << 20, 0x15},
                                           SizeCase{8 << 20, 0x16}, SizeCase{16 << 20, 0x17}),
                         [](const auto& info) {
                           // gtest wants unique names without punctuation; 1 << 20 becomes
                           // "1024KiB".
                           return std::to_string(info.param.size / 1024) + "KiB";
                         });

// Nothing is reloaded between the steps, so the library has to look for the plug file anew at each
// call.
TEST_F(Ostrave, PlugFileDecidesWhetherAProgrammerIsAttached) {
  EXPECT_EQ(api_.enumerate(), 1);
  unplug();
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_LT(open(), 0);
  plugIn();
  EXPECT_EQ(api_.enumerate(), 1);
  EXPECT_GT(open(), 0);
  // Without a plug file the programmer is always there.
  unsetenv("OSTRAVE_SIM_PLUG");
  unplug();
  EXPECT_EQ(api_.enumerate(), 1);
}

TEST_F(Ostrave, UnpluggingFailsTheNextCallAndTheHandleStaysDead) {
  int handle = connect();
  Bytes got;
  ASSERT_TRUE(read(handle, 0, got, kBlock));
  unplug();
  EXPECT_FALSE(read(handle, kBlock, got, kBlock));
  // The failed read must not report a count from the earlier good one.
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(api_.selfTest(handle));
  plugIn();
  // Putting the plug back does not revive the old handle. It can still be closed with success, and
  // only a new open reaches the programmer again.
  EXPECT_FALSE(api_.selfTest(handle));
  EXPECT_TRUE(api_.close(handle));
  int again = connect();
  EXPECT_TRUE(read(again, 0, got, kBlock));
}

TEST_F(Ostrave, ProgrammerWithoutChipAnswersButRefusesChipSetUp) {
  ::unlink(chip_.c_str());
  EXPECT_EQ(api_.enumerate(), 1);
  int handle = open();
  ASSERT_GT(handle, 0);
  // The self test concerns the programmer alone, so it passes with an empty socket; the calls that
  // need a chip fail.
  EXPECT_TRUE(api_.selfTest(handle));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.setWriteTime(handle, 5));
  int family = -1;
  int code = -1;
  EXPECT_FALSE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_FALSE(api_.initFlash(handle));
  Bytes got;
  EXPECT_FALSE(read(handle, 0, got, 16));
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(16, 0), &written));
  // The count started at -1, so 0 shows that a refused program still fills it in.
  EXPECT_EQ(written, 0);

  // The chip goes in: the same handle sees it.
  useChip(k128K, 0xFF);
  EXPECT_TRUE(api_.setFlashInfo(handle, 5, 0));
  // An unset chip setting is an empty socket too.
  unsetenv("OSTRAVE_SIM_CHIP");
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
}

TEST_F(Ostrave, ChipFileOfNoChipSizeIsAnEmptySocketAndSaysWhy) {
  // 100000 lies between 64 KiB (65536) and 128 KiB (131072) and is no power of two, so no chip
  // fits. The message is checked for the number alone, which leaves its wording free.
  brevix::test::writeSparseFile(chip_, 100000);
  int handle = open();
  ASSERT_GT(handle, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("100000"), std::string::npos) << said;
}

TEST_F(Ostrave, ASwappedChipIsSeenAtTheNextCall) {
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0x10);
  std::string other = dir_.file("other.bin");
  brevix::test::writeSparseFile(other, 1 << 20);
  // rename puts a different file under the same path. A library that kept the first file open
  // would go on answering 0x10 in place of 0x13 for 1 MiB.
  ASSERT_EQ(std::rename(other.c_str(), chip_.c_str()), 0);
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0x13);
}

// ---- erase, program, read ------------------------------------------------------------

TEST_F(Ostrave, EraseProgramAndReadBackInBlocksAsTheProgramDoes) {
  const std::uint64_t size = 1 << 20;
  // Starts with every bit cleared, so an erase that skipped any part would show.
  useChip(size, 0x00);
  int handle = connect();
  ASSERT_TRUE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0, size), Bytes(size, 0xFF));

  Bytes image = pattern(size, 11);
  // connect passed size 0. The handle must also take a second set-up, now with the real size and
  // another write time.
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, static_cast<int>(size)));
  ASSERT_TRUE(api_.setWriteTime(handle, 500));
  for (std::uint32_t done = 0; done < size;) {
    int written = 0;
    ASSERT_TRUE(api_.program(handle, image.data() + done, kBlock, done, &written)) << done;
    // A full block each time keeps the loop moving and the pointer within the image, as 1 MiB is a
    // multiple of kBlock.
    ASSERT_EQ(written, kBlock);
    done += static_cast<std::uint32_t>(written);
  }
  EXPECT_EQ(chipBytes(0, size), image);

  Bytes back;
  for (std::uint32_t done = 0; done < size; done += kBlock) {
    ASSERT_TRUE(read(handle, done, back, kBlock));
    ASSERT_EQ(back, Bytes(image.begin() + done, image.begin() + done + kBlock)) << done;
  }
}

TEST_F(Ostrave, ProgrammingCellsThatAreNotErasedFails) {
  // Programming can only clear bits. 0x0F with 0xF0 programmed over it gives 0x00, not 0xF0, so
  // the call fails although the cells have changed. 0x05 over 0x0F needs no bit raised and gives
  // 0x05, so the second program succeeds on cells that are not erased either.
  useChip(k128K, 0x0F);
  int handle = connect();
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(64, 0xF0), &written));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x00});  // the chip did what chips do
  EXPECT_TRUE(program(handle, 0x100, Bytes(64, 0x05), &written));
  EXPECT_EQ(written, 64);
}

TEST_F(Ostrave, WholeChipProtectionFailsEraseAndProgramButReads) {
  useChip(k128K, 0x5A);
  // 0x1C sets bits 2 to 4, the block protect bits. Set-up and reading still work; erase and
  // program must fail and leave the fill intact.
  setenv("OSTRAVE_SIM_STATUS", "0x1C", 1);
  int handle = connect();
  EXPECT_FALSE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0, k128K), Bytes(k128K, 0x5A));
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(16, 0x00), &written));
  EXPECT_EQ(written, 0);
  Bytes got;
  EXPECT_TRUE(read(handle, 0, got, 16));
  EXPECT_EQ(got, Bytes(16, 0x5A));
}

TEST_F(Ostrave, PartlyProtectedChipProgramsOnlyItsOpenPart) {
  setenv("OSTRAVE_SIM_STATUS", "4", 1);  // BP0: top 64 KiB of 128 KiB
  int handle = connect();
  int written = 0;
  // 0x0FF00 + 0x100 = 0x10000, so this block ends exactly where protection begins. The one at
  // 0x0FF80 ends at 0x10080, 0x80 bytes inside it, and is refused.
  EXPECT_TRUE(program(handle, 0x0FF00, Bytes(0x100, 0x11), &written));
  EXPECT_FALSE(program(handle, 0x10000, Bytes(0x100, 0x22), &written));
  EXPECT_FALSE(program(handle, 0x0FF80, Bytes(0x100, 0x33), &written));  // crosses into it
  EXPECT_EQ(chipBytes(0x10000, 0x100), Bytes(0x100, 0xFF));
  // One protected block is enough to stop the whole-chip erase, so the 0x11 programmed earlier
  // survives.
  EXPECT_FALSE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0x0FF00, 1), Bytes{0x11});
}

TEST_F(Ostrave, TransfersAreCutAtTheChipEndAndFailPastIt) {
  int handle = connect();
  Bytes got;
  // Only 100 bytes are left before the end, so the call succeeds with a count of 100. A start at
  // the end itself has nothing to give and fails.
  ASSERT_TRUE(read(handle, k128K - 100, got, kBlock));
  EXPECT_EQ(got.size(), 100u);
  EXPECT_FALSE(read(handle, k128K, got, 1));
  // In 32 bits this address plus the count wraps round to kBlock - 1, which looks like a place
  // inside the chip; the bounds check must not be fooled.
  EXPECT_FALSE(read(handle, 0xFFFFFFFFu, got, kBlock));

  int written = -1;
  ASSERT_TRUE(program(handle, k128K - 100, Bytes(kBlock, 0x00), &written));
  EXPECT_EQ(written, 100);
  EXPECT_EQ(chipBytes(k128K - 100, 100), Bytes(100, 0x00));
  EXPECT_FALSE(program(handle, k128K, Bytes(1, 0x00), &written));
  EXPECT_EQ(written, 0);
}

TEST_F(Ostrave, SetBP1ChangesNothing) {
  int handle = connect();
  EXPECT_TRUE(api_.setBP1());
  int written = 0;
  // The address lies in the last 4 KiB of the chip. Programming there and then erasing the whole
  // chip shows that no protection was switched on.
  EXPECT_TRUE(program(handle, 0x1F000, Bytes(16, 0x42), &written));
  EXPECT_TRUE(api_.initFlash(handle));
}

// ---- faults --------------------------------------------------------------------------

enum class Call { SelfTest, SetInfo, WriteTime, GetInfo, Erase, Program, Read };

// Cases fill this by position: success, count, family. Calls that report no numbers leave count
// and family at 0.
struct Outcome {
  int ok = 1;
  int count = 0;  // bytes of Program and Read, size code of GetInfo
  int family = 0;
};

// nth counts from 1 and has to match the number in the rule under test: "read:2=fail" goes with
// nth 2.
struct FaultCase {
  const char* faults;
  Call call;
  int nth;
  Outcome expected;
};

class OstraveFaults : public Ostrave, public ::testing::WithParamInterface<FaultCase> {
 protected:
  Outcome invoke(int handle, Call call, int index) {
    Outcome out;
    switch (call) {
      case Call::SelfTest: out.ok = api_.selfTest(handle); break;
      case Call::SetInfo: out.ok = api_.setFlashInfo(handle, 5, 0); break;
      case Call::WriteTime: out.ok = api_.setWriteTime(handle, 5); break;
      case Call::GetInfo: out.ok = api_.getFlashInfo(handle, &out.family, &out.count); break;
      case Call::Erase: out.ok = api_.initFlash(handle); break;
      case Call::Program: {
        Bytes zeros(1000, 0x00);
        // Each call gets a stretch of its own: indexes 1 to 3 land at 4096, 8192 and 12288, inside
        // the 128 KiB chip.
        out.ok = api_.program(handle, zeros.data(), 1000, static_cast<unsigned>(index) * 4096,
                              &out.count);
        break;
      }
      case Call::Read: {
        Bytes got(1000);
        out.ok = api_.read(handle, got.data(), 1000, 0, &out.count);
        break;
      }
    }
    return out;
  }
};

TEST_P(OstraveFaults, TheNamedCallTakesTheFaultAndTheOthersWork) {
  const FaultCase& c = GetParam();
  setenv("OSTRAVE_SIM_FAULTS", c.faults, 1);
  // open() and not connect(), whose self test and set-up calls would use up the numbers the rules
  // refer to.
  int handle = open();
  ASSERT_GT(handle, 0);
  for (int i = 1; i < c.nth; ++i) EXPECT_TRUE(invoke(handle, c.call, i).ok) << "call " << i;
  Outcome got = invoke(handle, c.call, c.nth);
  // Success is any nonzero value, so the two are compared as truth values.
  EXPECT_EQ(got.ok != 0, c.expected.ok != 0);
  EXPECT_EQ(got.count, c.expected.count);
  EXPECT_EQ(got.family, c.expected.family);
  EXPECT_TRUE(invoke(handle, c.call, c.nth + 1).ok) << "the call after the fault";
}

// "fail" refuses the call, while "zero" succeeds with a count of 0. A short limit above the
// request has no effect: 5000 against 1000 asked gives 1000. A changed code keeps family 5, and a
// changed family keeps code 0x10. In the last case each kind of call has its own count, so the
// read rule does not disturb the program rule.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OstraveFaults,
    ::testing::Values(FaultCase{"read:2=fail", Call::Read, 2, {0, 0, 0}},
                      FaultCase{"read:2=short:100", Call::Read, 2, {1, 100, 0}},
                      FaultCase{"read:1=short:5000", Call::Read, 1, {1, 1000, 0}},
                      FaultCase{"read:3=zero", Call::Read, 3, {1, 0, 0}},
                      FaultCase{"program:1=fail", Call::Program, 1, {0, 0, 0}},
                      FaultCase{"program:2=short:100", Call::Program, 2, {1, 100, 0}},
                      FaultCase{"program:2=zero", Call::Program, 2, {1, 0, 0}},
                      FaultCase{"erase:1=fail", Call::Erase, 1, {0, 0, 0}},
                      FaultCase{"selftest:2=fail", Call::SelfTest, 2, {0, 0, 0}},
                      FaultCase{"setinfo:1=fail", Call::SetInfo, 1, {0, 0, 0}},
                      FaultCase{"writetime:1=fail", Call::WriteTime, 1, {0, 0, 0}},
                      FaultCase{"getinfo:1=fail", Call::GetInfo, 1, {0, 0, 0}},
                      FaultCase{"getinfo:1=code:0x110", Call::GetInfo, 1, {1, 0x110, 5}},
                      FaultCase{"getinfo:2=family:4", Call::GetInfo, 2, {1, 0x10, 4}},
                      FaultCase{"read:1=fail;program:1=fail", Call::Program, 1, {0, 0, 0}}),
    [](const auto& info) { return brevix::test::nameOf(info.param.faults); });

TEST_F(Ostrave, AShortProgramWritesOnlyWhatItReportsAndTheRestFollows) {
  setenv("OSTRAVE_SIM_FAULTS", "program:1=short:100", 1);
  int handle = connect();
  Bytes image = pattern(2 * kBlock, 5);
  std::uint32_t done = 0;
  while (done < image.size()) {
    int n = std::min<int>(kBlock, static_cast<int>(image.size() - done));
    int written = 0;
    ASSERT_TRUE(api_.program(handle, image.data() + done, n, done, &written));
    // Advances by what was reported, not by what was asked. The calls write 100, kBlock and kBlock
    // - 100 bytes, so the later ones start at offsets that are not block aligned.
    done += static_cast<std::uint32_t>(written);
  }
  EXPECT_EQ(chipBytes(0, image.size()), image);
  EXPECT_EQ(chipBytes(image.size(), 1), Bytes{0xFF});
}

TEST_F(Ostrave, FaultsCountTheCallsOfEachOpen) {
  setenv("OSTRAVE_SIM_FAULTS", "read:1=fail", 1);
  Bytes got;
  // The first read fails in both rounds, so the count starts again with each open. connect makes
  // no read that would use up the rule.
  for (int session = 0; session < 2; ++session) {
    int handle = connect();
    EXPECT_FALSE(read(handle, 0, got, 16)) << session;
    EXPECT_TRUE(read(handle, 0, got, 16)) << session;
    EXPECT_TRUE(api_.close(handle));
  }
}

TEST_F(Ostrave, BadFaultRulesAreReportedAndTheGoodOnesApply) {
  // Calls are numbered from 1, so read:0 is a bad rule and is quoted in the message. The rule
  // after it, with a space in front, still fails the second read.
  setenv("OSTRAVE_SIM_FAULTS", "read:0=fail; read:2=fail", 1);
  ::testing::internal::CaptureStderr();
  int handle = connect();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("read:0=fail"), std::string::npos) << said;
  Bytes got;
  EXPECT_TRUE(read(handle, 0, got, 16));
  EXPECT_FALSE(read(handle, 0, got, 16));
}

// ---- bad arguments -------------------------------------------------------------------

TEST_F(Ostrave, BadArgumentsAnswerFailureAndTouchNothing) {
  useChip(k128K, 0xFF);
  int handle = connect();
  // One byte longer than the limit, so the oversized count still describes real memory. The zeros
  // would show up against the 0xFF chip if a refused call programmed anything.
  Bytes buffer(kBlock + 1, 0x00);
  int out = -1;
  int family = -1;
  int code = -1;

  EXPECT_LT(api_.open(1), 0);
  EXPECT_LT(api_.open(-1), 0);
  for (int bad : {0, -1, handle + 1000, 0x7FFFFFFF}) {
    EXPECT_FALSE(api_.selfTest(bad));
    EXPECT_FALSE(api_.setFlashInfo(bad, 5, 0));
    EXPECT_FALSE(api_.setWriteTime(bad, 5));
    EXPECT_FALSE(api_.getFlashInfo(bad, &family, &code));
    EXPECT_FALSE(api_.initFlash(bad));
    EXPECT_FALSE(api_.program(bad, buffer.data(), 16, 0, &out));
    EXPECT_FALSE(api_.read(bad, buffer.data(), 16, 0, &out));
    EXPECT_FALSE(api_.close(bad));
  }
  // Negative counts and one above the limit are refused, and the count handed back is 0.
  for (int count : {-1, kBlock + 1, -0x7FFFFFFF}) {
    EXPECT_FALSE(api_.program(handle, buffer.data(), count, 0, &out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(api_.read(handle, buffer.data(), count, 0, &out));
  }
  EXPECT_FALSE(api_.program(handle, nullptr, 16, 0, &out));
  EXPECT_FALSE(api_.program(handle, buffer.data(), 16, 0, nullptr));
  EXPECT_FALSE(api_.read(handle, nullptr, 16, 0, &out));
  EXPECT_FALSE(api_.read(handle, buffer.data(), 16, 0, nullptr));
  EXPECT_FALSE(api_.getFlashInfo(handle, nullptr, &code));
  EXPECT_FALSE(api_.getFlashInfo(handle, &family, nullptr));
  EXPECT_FALSE(api_.setFlashInfo(handle, 4, 0));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, -1));
  EXPECT_EQ(chipBytes(0, k128K), Bytes(k128K, 0xFF));

  // A closed handle is dead, and a new one does not reuse its number.
  EXPECT_TRUE(api_.close(handle));
  EXPECT_FALSE(api_.selfTest(handle));
  int next = open();
  EXPECT_GT(next, 0);
  // A caller that kept the old number therefore cannot reach the newer session by mistake.
  EXPECT_NE(next, handle);
}

TEST_F(Ostrave, ZeroCountTransfersSucceedEmpty) {
  int handle = connect();
  // One byte, because data() of an empty vector may be null, and a null buffer is refused whatever
  // this test is about.
  Bytes buffer(1);
  int out = -1;
  EXPECT_TRUE(api_.read(handle, buffer.data(), 0, 0, &out));
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(api_.program(handle, buffer.data(), 0, 0, &out));
  EXPECT_EQ(out, 0);
}

// ---- back ends -----------------------------------------------------------------------

TEST_F(Ostrave, UnknownOrMissingBackendMeansNoProgrammerSaidOnce) {
  for (const char* name : {"bogus", "ch341a"}) {
    setenv("OSTRAVE_BACKEND", name, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(api_.enumerate(), 0) << name;
    EXPECT_EQ(api_.enumerate(), 0) << name;
    EXPECT_LT(api_.open(0), 0) << name;
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(name), std::string::npos) << said;
    // Three calls were made, yet the first newline must be the last character: one message for the
    // three. Both names must appear in their own round, so a changed setting is reported again.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  }
  setenv("OSTRAVE_BACKEND", "sim", 1);
  EXPECT_EQ(api_.enumerate(), 1);
}

// ---- threads -------------------------------------------------------------------------

TEST_F(Ostrave, TwoThreadsMayCallAtOnce) {
  const std::uint64_t size = 1 << 20;
  useChip(size, 0xFF);
  Bytes image = pattern(size / 2, 3);
  int writer = connect();
  int reader = connect();
  std::atomic<bool> writing{true};
  // Needs no atomic: the window thread alone uses it until join, and the main thread reads it
  // afterwards.
  bool readsOk = true;
  // The window thread reads the untouched upper half while the worker burns.
  std::thread window([&] {
    Bytes got(kBlock);
    for (int round = 0; writing && readsOk; ++round) {
      int n = 0;
      // Cycles through 64 blocks from the middle of the chip. They must all fit in the upper half,
      // as a read cut at the end would give n below kBlock.
      std::uint32_t at = static_cast<std::uint32_t>(size / 2 + (round % 64) * kBlock);
      readsOk = api_.read(reader, got.data(), kBlock, at, &n) && n == kBlock &&
                got == Bytes(kBlock, 0xFF);
      int family = 0;
      int code = 0;
      readsOk = readsOk && api_.getFlashInfo(reader, &family, &code) && code == 0x13;
    }
  });
  for (std::uint32_t done = 0; done < image.size(); done += kBlock) {
    int written = 0;
    // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
    // which ends the process.
    EXPECT_TRUE(api_.program(writer, image.data() + done, kBlock, done, &written)) << done;
  }
  // Has to come before join, or the window thread would keep looping and join would not return.
  writing = false;
  window.join();
  EXPECT_TRUE(readsOk);
  EXPECT_EQ(chipBytes(0, image.size()), image);
}

// ---- exports -------------------------------------------------------------------------

TEST(OstraveExports, AreExactlyTheElevenFunctions) {
  // -D lists the dynamic symbols and --defined-only drops those the library imports. The quotes
  // keep a path with spaces in one piece.
  std::string command = std::string("nm -D --defined-only '") + OSTRAVE_LIBRARY_FILE + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The name is the last field of a line. With no space in it, rfind gives npos, npos + 1 is 0,
    // and the whole line is taken.
    if (!text.empty()) names.push_back(text.substr(text.rfind(' ') + 1));
  }
  // The exit status tells a failed nm from a library without exports.
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{
      "XB90T4Close",       "XB90T4Enum",         "XB90T4GetFlashInfo", "XB90T4InitFlash",
      "XB90T4Open",        "XB90T4Program",      "XB90T4Read",         "XB90T4SetBP1",
      "XB90T4SetFlashInfo", "XB90T4SetWriteTime", "XB90T4UsbSelfTest"};
  // Both lists are sorted and must be equal, so an extra export fails just as a missing one does.
  EXPECT_EQ(names, expected);
}

}  // namespace
