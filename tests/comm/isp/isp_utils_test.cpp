// The request-record exports and the utilities: meter, delay, ranged copy
// and line count.
#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "comm/misc_comm_api.h"
#include "tests/comm/core/comm_fixture.h"
#include "platform/pixel_surface.h"
#include "platform/tick.h"

namespace brevix::comm::test {
namespace {

// --- Request records -----------------------------------------------------

class IrpTest : public ::testing::Test {
 protected:
  // Ice id 5, four bytes in, three bytes out. The function 0x12345 and the kind 0x102 are wider
  // than their fields, so that the narrowing can be seen.
  void SetUp() override { ASSERT_EQ(MISCSetupIRP(5, 0x12345, &record, 4, 3, 0x102), 1); }
  // Freeing null is allowed, so this also holds when SetUp failed and left the record null.
  void TearDown() override { MISCFreeIRP(record); }

  // A refused check marks the record the same way whatever the reason; only the message id tells
  // the reasons apart.
  void ExpectFailed(uint16_t messageId) const {
    EXPECT_EQ(record->StatusClass, 3);
    EXPECT_EQ(record->OutSize, 0u);
    EXPECT_EQ(record->Status, 0xFFFF);
    EXPECT_EQ(record->MessageId, messageId);
  }

  MISCIrp* record = nullptr;
};

TEST_F(IrpTest, SetupFillsTheRecord) {
  EXPECT_EQ(record->IceId, 5u);
  // The function keeps its low 16 bits, 0x2345 of 0x12345, and the kind its low 8 bits, 0x02 of
  // 0x102.
  EXPECT_EQ(record->Function, 0x2345);
  EXPECT_EQ(record->OutKind, 0x02);
  EXPECT_EQ(record->InSize, 4u);
  EXPECT_EQ(record->OutSize, 3u);
  EXPECT_TRUE(record->InBuffer != nullptr);  // packed: no references to the fields
  EXPECT_TRUE(record->OutBuffer != nullptr);
  EXPECT_EQ(record->StatusClass, 0);
  EXPECT_EQ(record->Status, 0);
  EXPECT_EQ(record->MessageId, 0);
}

TEST_F(IrpTest, SetupWithoutBuffersLeavesBothAddressesZero) {
  MISCIrp* bare = nullptr;
  ASSERT_EQ(MISCSetupIRP(1, 2, &bare, 0, 0, 0), 1);
  EXPECT_TRUE(bare->InBuffer == nullptr);
  EXPECT_TRUE(bare->OutBuffer == nullptr);
  // Even without buffers the record itself was allocated, so it still has to be freed.
  MISCFreeIRP(bare);
  MISCFreeIRP(nullptr);
  EXPECT_EQ(MISCSetupIRP(1, 2, nullptr, 0, 0, 0), 0);
}

TEST_F(IrpTest, CheckIceIdTellsAMissingFromAnotherConnection) {
  // The copy allows a byte-by-byte comparison, which shows that a passing check changes nothing in
  // the record.
  const MISCIrp before = *record;
  EXPECT_EQ(MISCCheckICEID(record, 5), 1);
  EXPECT_EQ(std::memcmp(&before, record, sizeof before), 0);
  EXPECT_EQ(MISCCheckICEID(record, 4), 0);
  ExpectFailed(263);
  // An id of -1 gets message 265, while a valid id that belongs to another connection gets 263.
  EXPECT_EQ(MISCCheckICEID(record, -1), 0);
  ExpectFailed(265);
  EXPECT_EQ(MISCCheckICEID(nullptr, 5), 0);
}

TEST_F(IrpTest, CheckInNeedsABufferOfTheLength) {
  EXPECT_EQ(MISCCheckIn(record, 4), 1);
  // The record was set up with four input bytes, so asking for five is one too many.
  EXPECT_EQ(MISCCheckIn(record, 5), 0);
  ExpectFailed(266);
}

TEST_F(IrpTest, CheckOutNeedsTheKindAndABufferOfTheLength) {
  EXPECT_EQ(MISCCheckOut(record, 0x302, 3), 1);  // only the low 8 bits of the kind count
  EXPECT_EQ(MISCCheckOut(record, 2, 4), 0);
  ExpectFailed(267);
  EXPECT_EQ(MISCCheckOut(record, 2, 0), 1);  // OutSize 0 now, a zero length still fits
  // Kind 3 does not match the record's 2, and the fitting zero length does not make up for that.
  EXPECT_EQ(MISCCheckOut(record, 3, 0), 0);
}

TEST_F(IrpTest, NoSupportFunMarksTheRecordButKeepsItsClass) {
  // The failed checks set the class to 3; this call must leave it alone, and 9 would reveal any
  // overwrite.
  record->StatusClass = 9;
  EXPECT_EQ(MISCNoSupportFun(record), record);
  EXPECT_EQ(record->StatusClass, 9);
  EXPECT_EQ(record->Status, 0xFFFF);
  EXPECT_EQ(record->MessageId, 264);
  EXPECT_EQ(record->OutSize, 0u);
  EXPECT_EQ(MISCNoSupportFun(nullptr), nullptr);
}

// --- Meter -------------------------------------------------------------

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::createWindow(
        [](platform::WindowHandle, uint32_t, platform::WPARAM, platform::LPARAM) {
          return platform::LRESULT{0};
        });
    // The meter's drawing can only be checked on an attached surface, so without one the test
    // stops here instead of reading through a null pointer.
    ASSERT_TRUE(platform::attachPixelSurface(window, kWidth, kHeight));
    surface = platform::pixelSurface(window);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, because detaching needs the window to exist still.
    platform::detachPixelSurface(window);
    platform::destroyWindow(window);
  }

  // Every pixel of the columns is one of the two colours.
  bool ColumnsAre(int from, int to, platform::Colour a, platform::Colour b) const {
    for (int x = from; x <= to; ++x) {
      for (int y = 0; y < kHeight; ++y) {
        const platform::Colour c = surface->pixel(x, y);
        // Giving the same colour twice demands that single colour. A column range passes even if
        // one of the two colours does not occur in it.
        if (c != a && c != b) return false;
      }
    }
    return true;
  }
  // Columns holding a pixel of colour c: [first, last].
  std::pair<int, int> Span(platform::Colour c) const {
    // Both ends stay at -1 when the colour is nowhere on the surface.
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x) {
      for (int y = 0; y < kHeight; ++y) {
        if (surface->pixel(x, y) == c) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    return {first, last};
  }

  // At 200 columns one percent is two pixels wide, so 50 percent puts the edge at column 100.
  static constexpr int kWidth = 200, kHeight = 20;
  platform::WindowHandle window = nullptr;
  std::shared_ptr<platform::PixelSurface> surface;
};

TEST_F(MeterTest, HalfPaintsTheLeftHalfRedOnBlueAndSkipsTheBoundary) {
  EXPECT_EQ(MISCSetMeter(window, 50), 1);
  EXPECT_TRUE(ColumnsAre(0, 99, platform::kBlue, platform::kRed));
  // Column 100 is the edge itself and belongs to neither part, so it still shows the button face
  // colour.
  EXPECT_TRUE(ColumnsAre(100, 100, platform::kButtonFace, platform::kButtonFace));
  EXPECT_TRUE(ColumnsAre(101, 199, platform::kWhite, platform::kBlack));
  // "50%" is centred: 18 pixels wide from x = 91; its digits fall in the
  // filled part, the percent sign in the rest.
  EXPECT_EQ(Span(platform::kRed).first, 91);
  // Two digits of 6 pixels each put the percent sign at column 103, and its last painted column is
  // 107.
  EXPECT_EQ(Span(platform::kBlack).second, 91 + 12 + 4);
}

TEST_F(MeterTest, ZeroPaintsTheWholeWidthBlackOnWhite) {
  EXPECT_EQ(MISCSetMeter(window, 0), 1);
  // With nothing filled there is no skipped edge column either: white starts at column 0.
  EXPECT_TRUE(ColumnsAre(0, kWidth - 1, platform::kWhite, platform::kBlack));
  EXPECT_EQ(Span(platform::kBlack).first, (kWidth - 12) / 2);
}

TEST_F(MeterTest, AboveHundredTheFilledPartCoversEverything) {
  // 120 percent would end at column 240, beyond the last column 199, so no edge and no unfilled
  // part remain.
  EXPECT_EQ(MISCSetMeter(window, 120), 1);
  EXPECT_TRUE(ColumnsAre(0, kWidth - 1, platform::kBlue, platform::kRed));
  EXPECT_EQ(Span(platform::kRed).first, (kWidth - 24) / 2 + 1);  // the 1 starts one column in
}

TEST_F(MeterTest, OnlyTheLowSixteenBitsOfThePercentCount) {
  // 0x10000 + 50 is 65586, and its low 16 bits are 50, so the picture must be that of 50 percent.
  EXPECT_EQ(MISCSetMeter(window, 0x10000 + 50), 1);
  EXPECT_TRUE(ColumnsAre(101, 199, platform::kWhite, platform::kBlack));
  EXPECT_TRUE(ColumnsAre(100, 100, platform::kButtonFace, platform::kButtonFace));
}

TEST_F(MeterTest, SomethingThatIsNotAWindowIsRefused) {
  EXPECT_EQ(MISCSetMeter(nullptr, 50), 0);
  // A value that is not null but names no window has to be refused too.
  EXPECT_EQ(MISCSetMeter(reinterpret_cast<void*>(0x1234), 50), 0);
}

// --- Delay -------------------------------------------------------------

TEST(Delay, WaitsUntilTheTickCounterHasMovedFarEnough) {
  // The counter starts 16 ticks before it wraps to 0, so a wait of 30 ends beyond the wrap.
  // Comparing against an end time, rather than taking an unsigned difference, would go wrong here.
  platform::VirtualClock clock(0xFFFFFFF0u);  // across the counter's wrap
  platform::ScopedProcessClock scope(clock);
  EXPECT_EQ(MISCDelay(0), 0u);
  std::atomic<bool> done{false};
  // The delay blocks this thread and virtual time moves only when advanced, so another thread has
  // to push the clock.
  std::thread mover([&] {
    while (!done) {
      // Steps of 7 pass from 28 to 35 without meeting 30, so the elapsed time is checked as a
      // minimum.
      clock.advance(7);
      std::this_thread::yield();
    }
  });
  const uint32_t elapsed = MISCDelay(30);
  done = true;
  // The thread uses the clock and the flag by reference, so it must have ended before they go out
  // of scope.
  mover.join();
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 1u << 20);  // not a difference wrapped around the counter
}

// --- File copy -----------------------------------------------------------

class CopyFileTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    // Message boxes start switched off; the test about showing failures turns them on itself.
    MISCSetErrorMode(0);
    // Each digit equals its own offset, so the expected texts show which source bytes were copied.
    WriteFile(source, "0123456789");
  }
  uint32_t Copy(int32_t sourceOffset, int32_t destinationOffset, uint32_t count,
                uint32_t chunk) {
    return MISCCopyFile(source.c_str(), destination.c_str(), sourceOffset, destinationOffset,
                        count, chunk);
  }

  // The folder belongs to the base class, which is constructed before these members use it.
  std::string source = folder.file("source.bin");
  std::string destination = folder.file("destination.bin");
};

TEST_F(CopyFileTest, CopyingEverythingOntoALongerFileCutsItsTail) {
  WriteFile(destination, "abcdefghijklmnopqrstuvwxyz");
  // The largest count means up to the end of the source. Chunks of 3 do not divide the ten bytes,
  // so the last one carries a single byte.
  EXPECT_EQ(Copy(0, 0, 0xFFFFFFFFu, 3), 0u);
  EXPECT_EQ(ReadFile(destination), "0123456789");
}

struct RangeCase {
  const char* name;
  int32_t sourceOffset, destinationOffset;
  uint32_t count, chunk;
  std::string expected;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class CopyRangeTest : public CopyFileTest, public ::testing::WithParamInterface<RangeCase> {};

// The file ends where the copy ends. In the case Middle, "234" lands at offset 1 of "abcdef",
// giving "a234", and the old tail is gone.
TEST_P(CopyRangeTest, CopiesTheRangeAndEndsTheFileThere) {
  const RangeCase& c = GetParam();
  WriteFile(destination, "abcdef");
  EXPECT_EQ(Copy(c.sourceOffset, c.destinationOffset, c.count, c.chunk), 0u);
  EXPECT_EQ(ReadFile(destination), c.expected);
}

// Offsets are brought into range instead of failing: negative ones become 0, and a destination
// offset of 100 becomes the file's length 6, so no gap appears. A copy of nothing still cuts the
// file at the destination offset, as "ab" and "abcd" show.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CopyRangeTest,
    ::testing::Values(RangeCase{"Middle", 2, 1, 3, 2, "a234"},
                      RangeCase{"PastTheDestinationAppends", 0, 100, 4, 4, "abcdef0123"},
                      RangeCase{"NegativeOffsetsAreZero", -5, -1, 2, 1, "01"},
                      RangeCase{"SourceOffsetPastTheEndCopiesNothing", 50, 2, 4, 4, "ab"},
                      RangeCase{"CountBeyondTheSourceStopsAtItsEnd", 8, 0, 100, 64, "89"},
                      RangeCase{"ZeroBytesSetsTheLength", 0, 4, 0, 0, "abcd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyFileTest, ANewDestinationIsCreated) {
  EXPECT_EQ(Copy(3, 0, 4, 1024), 0u);
  EXPECT_EQ(ReadFile(destination), "3456");
}

TEST_F(CopyFileTest, ChunkSizeZeroCannotCopyAnything) {
  WriteFile(destination, "abcdef");
  // A chunk of 0 can make no progress, and this is reported as read error 300 with the source path
  // instead of looping.
  EXPECT_EQ(Copy(0, 0, 5, 0), 300u);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D47, 300));
  EXPECT_EQ(LastErrorText(), "Read file : " + source + " fail!!");
  EXPECT_EQ(ReadFile(destination), "abcdef");  // the length is only set after a full copy
}

TEST_F(CopyFileTest, AMissingSourceReports299WithItsPath) {
  const std::string missing = folder.file("missing.bin");
  EXPECT_EQ(MISCCopyFile(missing.c_str(), destination.c_str(), 0, 0, 1, 1), 299u);
  EXPECT_EQ(LastErrorId(), ErrorId(0x4D47, 299));
  EXPECT_EQ(LastErrorText(), "Open file : " + missing + " fail!!");
  // The source is opened first, so a missing one must not leave an empty destination behind.
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CopyFileTest, AnUnopenableDestinationReports299WithItsPath) {
  const std::string inMissingFolder = folder.file("no/such/folder.bin");
  EXPECT_EQ(MISCCopyFile(source.c_str(), inMissingFolder.c_str(), 0, 0, 1, 1), 299u);
  // The code 299 is the same as for a missing source; only the path in the text tells which file
  // failed.
  EXPECT_EQ(LastErrorText(), "Open file : " + inMissingFolder + " fail!!");
}

TEST_F(CopyFileTest, AFailureIsShownOnlyWhenBoxesAreOn) {
  EXPECT_EQ(Copy(0, 0, 5, 0), 300u);
  EXPECT_TRUE(prompter.boxes().empty());
  MISCSetErrorMode(1);
  EXPECT_EQ(Copy(0, 0, 5, 0), 300u);
  EXPECT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(Copy(0, 0, 5, 5), 0u);
  // The successful copy adds no box, so the count stays at the one from the failure before it.
  EXPECT_EQ(prompter.boxes().size(), 1u);
}

TEST_F(CopyFileTest, NullPathsAreRefusedLikeMissingFiles) {
  EXPECT_EQ(MISCCopyFile(nullptr, destination.c_str(), 0, 0, 1, 1), 299u);
  EXPECT_EQ(MISCCopyFile(source.c_str(), nullptr, 0, 0, 1, 1), 299u);
}

// --- Line count ----------------------------------------------------------

struct LinesCase {
  const char* name;
  std::string content;
  uint32_t lines;
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class FileLinesTest : public CommTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(FileLinesTest, CountsLineFeedsAndAnUnfinishedLastLine) {
  const std::string path = folder.file("lines.txt");
  WriteFile(path, GetParam().content);
  EXPECT_EQ(MISCGetFileLines(path.c_str()), GetParam().lines);
}

// The count is the number of line feeds, plus one if the content ends without one. In the two long
// cases 32767 letters and a line feed fill exactly 32768 bytes, so what follows belongs to the
// next block. The last case has 1 + 10 line feeds and nothing unfinished, which makes 11.
INSTANTIATE_TEST_SUITE_P(
    Contents, FileLinesTest,
    ::testing::Values(LinesCase{"Empty", "", 0}, LinesCase{"OneWithoutEnd", "a", 1},
                      LinesCase{"EndsWithLineFeed", "a\nb\n", 2},
                      LinesCase{"CarriageReturnsDoNotCount", "a\r\nb", 2},
                      LinesCase{"OnlyLineFeeds", "\n\n\n", 3},
                      LinesCase{"AcrossBlocks", std::string(32767, 'x') + "\n" + "y", 2},
                      LinesCase{"LastByteOfABlockIsALineFeed",
                                std::string(32767, 'x') + "\n" + std::string(10, '\n'), 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileLines, MissingFilesHaveNoLines) {
  // A file that cannot be opened gives 0, the same as an empty one, so the result alone does not
  // tell them apart.
  EXPECT_EQ(MISCGetFileLines("/nonexistent/comm-test/lines.txt"), 0u);
  EXPECT_EQ(MISCGetFileLines(nullptr), 0u);
}

}  // namespace
}  // namespace brevix::comm::test
