// The write that touches only what changed, and the commands on regions,
// over libostrave's simulated programmer without a window: which erases
// and programs reach the chip, what the chip holds afterwards, and where a
// write that was stopped or failed halfway left it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/chip/chip_host.h"
#include "app/chip/chip_ops.h"
#include "devices/ostrave/ostrave.h"
#include "platform/dynlib.h"
#include "tests/support/sim_settings.h"
#include "tests/support/temp_dir.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t k1M = 1u << 20;  // a W25X80 in the simulator
constexpr std::uint32_t k64K = 65536;
constexpr std::uint32_t k4K = 4096;

Bytes Random(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// Every byte of `to` from `address` for `length` bytes inverted, so that
// the blocks it touches need an erase.
void Change(Bytes& to, std::uint64_t address, std::uint64_t length) {
  for (std::uint64_t i = address; i < address + length; ++i) to[i] = static_cast<std::uint8_t>(~to[i]);
}

class Host final : public ChipHost {
 public:
  std::vector<std::string> steps;  // "compare", "write", "verify" as they start
  std::map<ChipStep, int> progress;
  // Called at every progress event of `step`, with the count so far.
  std::optional<ChipStep> watch;
  std::function<void(int)> onProgress;
  bool stop = false;
  int stopFromAsk = 0;  // StopRequested is true from its n-th call on (0: never)
  int asks = 0;

  bool AcceptOverflow(std::uint64_t, std::uint32_t) override { return true; }
  DifferenceAnswer OnDifference(std::uint64_t, std::uint8_t, std::uint8_t) override {
    return DifferenceAnswer::NoMoreReminders;
  }
  void StepStarted(ChipStep step) override { steps.push_back(Name(step)); }
  void StepProgress(ChipStep step, std::uint64_t, std::uint64_t) override {
    const int n = ++progress[step];
    if (watch == step && onProgress) onProgress(n);
  }
  void StepFinished(const ChipOutcome&) override {}
  void CommandFinished(const ChipOutcome&) override {}
  void SetBusy(ChipStep, bool) override {}
  bool Busy(ChipStep) override { return false; }
  bool StopRequested() override { return stop || (stopFromAsk > 0 && ++asks >= stopFromAsk); }

  static std::string Name(ChipStep step) {
    switch (step) {
      case ChipStep::Erase: return "erase";
      case ChipStep::EmptyCheck: return "blank";
      case ChipStep::Read: return "read";
      case ChipStep::Burn: return "burn";
      case ChipStep::Verify: return "verify";
      case ChipStep::Compare: return "compare";
      case ChipStep::Write: break;
    }
    return "write";
  }
};

class Image final : public ChipImageLink {
 public:
  Image(Bytes bytes, std::string readPath = "") : m_bytes(std::move(bytes)), m_path(std::move(readPath)) {}
  bool ImageOpen() override { return true; }
  std::uint64_t WorkingLength() override { return m_bytes.size(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset >= m_bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return n;
  }
  std::string ChipImagePath() override { return m_path; }
  void ReleaseChipImage() override {}
  bool OpenChipImage() override { return true; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

 private:
  Bytes m_bytes;
  std::string m_path;
};

class WriteChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.set(test::SimSetting::backend, "sim")
        .set(test::SimSetting::chip, Path("chip.bin"))
        .set(test::SimSetting::plug, Path("plug"));
    Plug(true);
    library_ = platform::loadLibrary(OSTRAVE_LIBRARY_NAME);
    ASSERT_NE(library_, nullptr) << platform::lastLibraryError();
    Bind({});
  }
  void TearDown() override {
    link_.Unbind();
    if (library_ != nullptr) platform::freeLibrary(library_);
  }

  // Binds the library's functions, but none of `hidden`.
  void Bind(const std::set<std::string>& hidden) {
    const platform::LibraryHandle library = library_;
    link_.Unbind();
    ASSERT_TRUE(link_
                    .Bind([library, hidden](const char* name) -> void* {
                      return hidden.count(name) != 0 ? nullptr : platform::findSymbol(library, name);
                    })
                    .empty());
  }
  void Plug(bool plugged) {
    if (plugged) {
      std::ofstream(Path("plug")).put('\n');
    } else {
      fs::remove(Path("plug"));
    }
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteChip(const Bytes& bytes) const {
    std::ofstream(Path("chip.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes Chip() const { return ReadFile("chip.bin"); }

  const ChipOutcome& Run(ChipCommand command, const Bytes& image, std::vector<ChipRegion> regions = {},
                         RegionImage layout = RegionImage::RegionBytes) {
    image_ = std::make_unique<Image>(image, Path("read.bin"));
    commands_ = std::make_unique<ChipCommands>(link_, host_, *image_);
    if (!regions.empty()) commands_->SetRegions(std::move(regions), layout);
    commands_->Run(command);
    return commands_->Outcome();
  }

  // Every 4 KiB sector of the chip holds either its old bytes or its new
  // ones, except inside `unfinished`.
  static void ExpectEachSectorOldOrNew(const Bytes& chip, const Bytes& before, const Bytes& after,
                                       const std::optional<ChipSpan>& unfinished) {
    for (std::uint64_t at = 0; at < chip.size(); at += k4K) {
      if (unfinished && at >= unfinished->address && at < unfinished->End()) continue;
      const auto sector = [&](const Bytes& b) { return Bytes(b.begin() + at, b.begin() + at + k4K); };
      const Bytes now = sector(chip);
      EXPECT_TRUE(now == sector(before) || now == sector(after)) << "sector " << at;
    }
  }

  test::TempDir folder_{"brevix-write-changes"};
  fs::path dir_ = folder_.path();
  // The simulator's settings, put back after the test.
  test::SimSettings sim_;
  platform::LibraryHandle library_ = nullptr;
  ChipLink link_{0, 0};
  Host host_;
  std::unique_ptr<Image> image_;
  std::unique_ptr<ChipCommands> commands_;
};

// --- what the write touches ----------------------------------------------------

// The image the chip holds already: a compare, and nothing else.
TEST_F(WriteChangesTest, TheImageTheChipHoldsCostsOneCompare) {
  const Bytes image = Random(k1M, 1);
  WriteChip(image);
  sim_.set(test::SimSetting::faults, "erase:*=fail,program:*=fail");  // any write would fail
  const ChipOutcome& outcome = Run(ChipCommand::Write, image);

  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(host_.steps, (std::vector<std::string>{"compare"}));
  EXPECT_EQ(outcome.write.compared, k1M);
  EXPECT_EQ(outcome.write.differing, 0u);
  EXPECT_EQ(outcome.write.erases, 0u);
  EXPECT_EQ(outcome.write.programmed, 0u);
  EXPECT_GT(host_.progress[ChipStep::Compare], 1);  // the compare moves the progress
  EXPECT_EQ(Chip(), image);
  EXPECT_EQ(link_.Handle(), 0);
}

TEST_F(WriteChangesTest, OneChangedBlockIsOneEraseOfItAndItsPages) {
  const Bytes before = Random(k1M, 2);
  Bytes after = before;
  Change(after, 5 * k64K, k64K);
  WriteChip(before);
  const ChipOutcome& outcome = Run(ChipCommand::Write, after);

  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(host_.steps, (std::vector<std::string>{"compare", "write", "verify"}));
  EXPECT_EQ(outcome.write.erases, 1u);
  EXPECT_EQ(outcome.write.erased, k64K);
  EXPECT_EQ(outcome.write.programmed, k64K);
  EXPECT_EQ(outcome.write.verified, k64K);
  EXPECT_EQ(outcome.write.differing, k64K);
  EXPECT_EQ(Chip(), after);
}

// The 1-to-0 rule: where every changed bit goes from 1 to 0, the pages are
// programmed and nothing is erased (an erase would fail here).
TEST_F(WriteChangesTest, BitsThatOnlyClearAreProgrammedWithoutAnErase) {
  Bytes before = Random(k1M, 3);
  Bytes after = before;
  for (const std::uint64_t at : {0x100u, 0x20000u, 0x20001u, 0x7FFFFu, 0xFFFFFu}) {
    before[at] = 0xF5;
    after[at] = 0x05;
  }
  before[0x30000] = 0xA5;
  after[0x30000] = 0x00;
  WriteChip(before);
  sim_.set(test::SimSetting::faults, "erase:*=fail");
  const ChipOutcome& outcome = Run(ChipCommand::Write, after);

  EXPECT_TRUE(outcome.ok()) << static_cast<int>(outcome.failure);
  EXPECT_EQ(outcome.write.erases, 0u);
  EXPECT_EQ(outcome.write.programmed, 5u * 256);  // five pages: two changes share one
  // Read back by the program calls themselves: no verify step reads them again.
  EXPECT_EQ(outcome.write.verified, 5u * 256);
  EXPECT_EQ(host_.steps, (std::vector<std::string>{"compare", "write"}));
  EXPECT_EQ(Chip(), after);
}

// A page that is to hold FF after its erase is not programmed.
TEST_F(WriteChangesTest, PagesThatAreToBeErasedAreNotProgrammed) {
  const Bytes before = Random(k1M, 4);
  Bytes after = before;
  std::fill(after.begin() + 2 * k64K, after.begin() + 3 * k64K, 0xFF);
  after[2 * k64K + 1000] = 0x12;  // one page with data
  WriteChip(before);
  const ChipOutcome& outcome = Run(ChipCommand::Write, after);

  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.write.erased, k64K);
  EXPECT_EQ(outcome.write.programmed, 256u);
  EXPECT_EQ(Chip(), after);
}

// --- a write that does not finish --------------------------------------------------

// Whenever the stop comes (from the n-th time the write asks, for every
// n until it no longer matters), it is taken between erases, never between
// an erase and its programs: every sector holds its old bytes or its new
// ones, and the outcome says up to where the chip holds the image.
TEST_F(WriteChangesTest, AStopAtAnyMomentLeavesNoBlockErasedUnprogrammed) {
  const Bytes before = Random(4 * k64K, 5);  // a W25X20
  Bytes after = before;
  for (std::uint32_t block = 0; block < 4; block += 2) Change(after, block * k64K + 3 * k4K, 9 * k4K);
  int stoppedInWrite = 0;
  for (int n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    WriteChip(before);
    host_ = Host{};
    host_.stopFromAsk = n;
    const ChipOutcome& outcome = Run(ChipCommand::Write, after);
    if (outcome.ok()) break;  // the stop came too late to matter
    ASSERT_EQ(outcome.failure, ChipFailure::Stopped);
    EXPECT_FALSE(outcome.write.unfinished);
    const Bytes chip = Chip();
    ExpectEachSectorOldOrNew(chip, before, after, std::nullopt);
    if (outcome.step != ChipStep::Write) {
      EXPECT_EQ(chip, outcome.step == ChipStep::Compare ? before : after);
      continue;
    }
    ++stoppedInWrite;
    const auto doneTo = static_cast<std::ptrdiff_t>(outcome.write.doneTo);
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + doneTo, after.begin()));
    EXPECT_TRUE(std::equal(chip.begin() + doneTo, chip.end(), before.begin() + doneTo));
    EXPECT_EQ(link_.Handle(), 0);
  }
  EXPECT_GE(stoppedInWrite, 2);  // before each of the two blocks' erases
}

struct BreakCase {
  const char* name;
  const char* faults;     // a program or an erase that fails halfway
  bool unplug;            // or the programmer goes away
  bool leavesUnfinished;  // a stretch holds neither its old bytes nor the new
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class WriteBreakTest : public WriteChangesTest, public ::testing::WithParamInterface<BreakCase> {};

// Whatever breaks the write halfway, every sector outside the stretch the
// outcome names holds its old bytes or its new ones.
TEST_P(WriteBreakTest, TheOutcomeNamesEveryStretchLeftErased) {
  const BreakCase& c = GetParam();
  const Bytes before = Random(k1M, 6);
  Bytes after = before;
  for (std::uint32_t block = 0; block < 16; block += 2) Change(after, block * k64K, k64K);
  WriteChip(before);
  sim_.set(test::SimSetting::faults, c.faults);
  if (c.unplug) {
    host_.watch = ChipStep::Write;
    host_.onProgress = [&](int n) {
      if (n == 2) Plug(false);
    };
  }
  const ChipOutcome& outcome = Run(ChipCommand::Write, after);

  EXPECT_EQ(outcome.failure, ChipFailure::Device);
  EXPECT_EQ(outcome.step, ChipStep::Write);
  EXPECT_EQ(outcome.write.unfinished.has_value(), c.leavesUnfinished);
  const Bytes chip = Chip();
  ExpectEachSectorOldOrNew(chip, before, after, outcome.write.unfinished);
  if (const std::optional<ChipSpan> left = outcome.write.unfinished) {
    EXPECT_EQ(left->End() % k64K, 0u);  // to the end of the erase it was in
    EXPECT_GE(left->address, outcome.write.doneTo);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, WriteBreakTest,
    ::testing::Values(
        // The 40th program call: the last of the fifth block's, after its erase.
        BreakCase{"program_fails_after_an_erase", "program:40=fail", false, true},
        // The third erase fails: what it did is not known, so its block is named.
        BreakCase{"erase_fails", "erase:3=fail", false, true},
        BreakCase{"programmer_unplugged", "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A block the status register protects is refused whole: nothing of it
// was erased, and the blocks before it hold the image.
TEST_F(WriteChangesTest, AProtectedBlockStopsTheWriteWithNothingLeftErased) {
  const Bytes before = Random(2 * k64K, 18);  // a W25X10, its upper half protected
  const Bytes after = Random(2 * k64K, 19);
  WriteChip(before);
  sim_.set(test::SimSetting::status, "0x04");
  const ChipOutcome& outcome = Run(ChipCommand::Write, after);

  EXPECT_EQ(outcome.failure, ChipFailure::Protected);
  EXPECT_FALSE(outcome.write.unfinished);
  EXPECT_EQ(outcome.write.doneTo, k64K);
  Bytes expected = after;
  std::copy(before.begin() + k64K, before.end(), expected.begin() + k64K);
  EXPECT_EQ(Chip(), expected);
}

// --- regions ------------------------------------------------------------------

// A region that starts and ends inside sectors: the compare reads the
// sectors around it, and what the region does not cover is written back.
TEST_F(WriteChangesTest, ARegionAcrossSectorEdgesKeepsTheBytesAroundIt) {
  const Bytes before = Random(k1M, 7);
  WriteChip(before);
  const Bytes part = Random(0x2300, 8);  // 0x0F80 .. 0x327F: four sectors, two in part
  const ChipOutcome& outcome = Run(ChipCommand::Write, part, {{.address = 0x0F80, .length = part.size()}});

  EXPECT_TRUE(outcome.ok()) << static_cast<int>(outcome.failure);
  EXPECT_EQ(outcome.write.compared, 4u * k4K);
  Bytes expected = before;
  std::copy(part.begin(), part.end(), expected.begin() + 0x0F80);
  EXPECT_EQ(Chip(), expected);
}

TEST_F(WriteChangesTest, RegionsOfAWholeChipImageTakeTheirBytesAtTheirAddresses) {
  const Bytes before = Random(k1M, 9);
  Bytes image = Random(k1M, 10);
  WriteChip(before);
  const ChipOutcome& outcome =
      Run(ChipCommand::Write, image,
          {{.address = 0xF0000, .length = k64K}, {.address = 0x1000, .length = 0x800}}, RegionImage::WholeChip);

  EXPECT_TRUE(outcome.ok()) << static_cast<int>(outcome.failure);
  Bytes expected = before;
  std::copy(image.begin() + 0xF0000, image.end(), expected.begin() + 0xF0000);
  std::copy(image.begin() + 0x1000, image.begin() + 0x1800, expected.begin() + 0x1000);
  EXPECT_EQ(Chip(), expected);
}

// An erase of a region off the erase blocks is refused whole; on them it
// erases that region and nothing else.
TEST_F(WriteChangesTest, AnEraseOfARegionGoesByTheEraseBlocks) {
  const Bytes before = Random(k1M, 11);
  WriteChip(before);
  const ChipOutcome& refused = Run(ChipCommand::Erase, {}, {{.address = 0x1100, .length = 0x1000}});
  EXPECT_EQ(refused.failure, ChipFailure::Unaligned);
  EXPECT_EQ(refused.region, 0u);
  EXPECT_EQ(refused.eraseUnit, k4K);
  EXPECT_EQ(refused.regionSpan, (ChipSpan{0x1100, 0x1000}));
  EXPECT_FALSE(refused.step);  // nothing began
  EXPECT_EQ(Chip(), before);

  const ChipOutcome& erased = Run(ChipCommand::Erase, {}, {{.address = 0x1000, .length = 0x11000}});
  EXPECT_TRUE(erased.ok());
  EXPECT_EQ(erased.bytes, 0x11000u);
  Bytes expected = before;
  std::fill(expected.begin() + 0x1000, expected.begin() + 0x12000, 0xFF);
  EXPECT_EQ(Chip(), expected);
}

// Read, burn, verify, blank and full writes of regions touch only them.
TEST_F(WriteChangesTest, TheOtherCommandsWorkOnTheRegionsAlone) {
  Bytes chip = Random(k1M, 12);
  std::fill(chip.begin() + 0x40000, chip.begin() + 0x50000, 0xFF);
  WriteChip(chip);
  const ChipRegion region{.address = 0x40000, .length = 0x2000};

  EXPECT_TRUE(Run(ChipCommand::EmptyCheck, {}, {region}).ok());
  const Bytes part = Random(0x2000, 13);
  EXPECT_TRUE(Run(ChipCommand::Burn, part, {region}).ok());
  EXPECT_TRUE(Run(ChipCommand::Verify, part, {region}).ok());
  Bytes expected = chip;
  std::copy(part.begin(), part.end(), expected.begin() + 0x40000);
  EXPECT_EQ(Chip(), expected);

  EXPECT_TRUE(Run(ChipCommand::Read, {}, {{.address = 0x40100, .length = 0x100}}).ok());
  EXPECT_EQ(ReadFile("read.bin"), Bytes(part.begin() + 0x100, part.begin() + 0x200));
  // A whole-chip image of regions: the chip's size, FF between them.
  EXPECT_TRUE(Run(ChipCommand::Read, {}, {{.address = 0x40000, .length = 0x10}}, RegionImage::WholeChip).ok());
  Bytes file(k1M, 0xFF);
  std::copy(part.begin(), part.begin() + 0x10, file.begin() + 0x40000);
  EXPECT_EQ(ReadFile("read.bin"), file);

  const Bytes again = Random(0x2000, 14);
  EXPECT_TRUE(Run(ChipCommand::Auto, again, {region}).ok());
  std::copy(again.begin(), again.end(), expected.begin() + 0x40000);
  EXPECT_EQ(Chip(), expected);
}

struct RefusalCase {
  const char* name;
  ChipCommand command;
  std::size_t imageLength;
  std::vector<ChipRegion> regions;
  ChipFailure failure;
  std::size_t region;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RegionRefusalTest : public WriteChangesTest, public ::testing::WithParamInterface<RefusalCase> {};

// A region that does not fit is refused before anything is changed, and
// the outcome says which one.
TEST_P(RegionRefusalTest, NothingChangesAndTheRegionIsNamed) {
  const RefusalCase& c = GetParam();
  const Bytes chip = Random(k1M, 15);
  WriteChip(chip);
  const ChipOutcome& outcome = Run(c.command, Random(c.imageLength, 16), c.regions);
  EXPECT_EQ(outcome.failure, c.failure);
  EXPECT_EQ(outcome.region, c.region);
  EXPECT_TRUE(host_.steps.empty());
  EXPECT_EQ(Chip(), chip);
  EXPECT_EQ(link_.Handle(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RegionRefusalTest,
    ::testing::Values(
        RefusalCase{"past_the_chip_end", ChipCommand::Write, 0x2000, {{.address = k1M - 0x1000, .length = 0x2000}},
                    ChipFailure::OutsideChip, 0},
        RefusalCase{"at_the_chip_end", ChipCommand::Read, 0, {{.address = k1M, .length = kToChipEnd}},
                    ChipFailure::OutsideChip, 0},
        RefusalCase{"image_too_short", ChipCommand::Burn, 0x1000, {{.address = 0, .length = 0x2000}},
                    ChipFailure::ImageShort, 0},
        RefusalCase{"second_overlaps_first", ChipCommand::Verify, 0x4000,
                    {{.address = 0, .length = 0x2000}, {.address = 0x1000, .length = 0x1000, .imageOffset = 0x2000}},
                    ChipFailure::Overlap, 1},
        RefusalCase{"full_write_off_the_blocks", ChipCommand::Auto, 0x1000, {{.address = 0x800, .length = 0x1000}},
                    ChipFailure::Unaligned, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a library without the range erase -------------------------------------------

// Only the chip erase can set bits then: the whole chip takes it, a region
// is refused after its compare with nothing changed.
TEST_F(WriteChangesTest, WithoutTheRangeEraseOnlyTheWholeChipIsErased) {
  Bind({"XB90T4EraseRange", "XB90T4GetEraseSizes"});
  const Bytes before = Random(k1M, 17);
  Bytes after = before;
  Change(after, 0x8000, 0x100);
  WriteChip(before);

  const ChipOutcome& region = Run(ChipCommand::Write, Bytes(after.begin(), after.begin() + k64K),
                                  {{.address = 0, .length = k64K}});
  EXPECT_EQ(region.failure, ChipFailure::NoRangeErase);
  EXPECT_EQ(Chip(), before);

  const ChipOutcome& whole = Run(ChipCommand::Write, after);
  EXPECT_TRUE(whole.ok());
  EXPECT_TRUE(whole.write.chipErased);
  EXPECT_EQ(Chip(), after);

  const ChipOutcome& erase = Run(ChipCommand::Erase, {}, {{.address = 0, .length = k64K}});
  EXPECT_EQ(erase.failure, ChipFailure::NoRangeErase);
  EXPECT_EQ(Chip(), after);
}

}  // namespace
}  // namespace brevix::app
