#include "app/image/file_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "tests/app/image/file_test_support.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::FileSizeCap;
using testing::Pattern;
using testing::ReadBytes;
using testing::SumOf;
using testing::TempFolder;
using testing::WriteBytes;

// One report from the save callback. oldValue is empty when the address lay beyond the end of the
// source, which keeps a new byte apart from one that used to be 0x00 or 0xFF. The defaulted
// comparison lets whole vectors be checked at once.
struct Change {
  std::uint64_t address;
  std::optional<std::uint8_t> oldValue;
  std::uint8_t newValue;
  friend bool operator==(const Change&, const Change&) = default;
};

class ImageFilesTest : public ::testing::Test {
 protected:
  // Must run before any Open: the work files z_orn0.dll and z_orn1.dll are then looked for in this
  // test's own folder.
  void SetUp() override { image_.SetWorkPaths(folder_.Dir()); }

  std::string Image(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_.Path(name);
    WriteBytes(path, bytes);
    return path;
  }

  // Reads the working copy through ImageFiles rather than from disk. The count is checked because
  // a short read would leave zeros at the end of the buffer that look like content.
  Bytes Working() {
    Bytes bytes(image_.WorkingLength());
    EXPECT_EQ(image_.ReadWorking(0, bytes.data(), bytes.size()), bytes.size());
    return bytes;
  }

  // ASSERT_TRUE returns from this helper only, so after a failed write the calling test still runs
  // on.
  void Poke(std::uint64_t offset, std::uint8_t value) { ASSERT_TRUE(image_.WriteWorking(offset, &value, 1)); }

  // Returns the changes in the order they were reported, so comparing with a wanted list also
  // checks ascending addresses. Tests of failing saves pass the result they expect and still get
  // the changes reported up to the failure.
  std::vector<Change> Save(ImageSaveResult expected = ImageSaveResult::saved) {
    std::vector<Change> changes;
    EXPECT_EQ(image_.SaveToSource([&](std::uint64_t a, std::optional<std::uint8_t> o, std::uint8_t n) {
      changes.push_back({a, o, n});
    }),
              expected);
    return changes;
  }

  // Declared before image_, so it is built first and destroyed last: the folder object outlives
  // the ImageFiles that works in it.
  TempFolder folder_;
  ImageFiles image_;
};

class OpenLengthTest : public ImageFilesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OpenLengthTest, OpenCopiesAndSumsTheSource) {
  const Bytes content = Pattern(GetParam());
  const std::string path = Image("a.bin", content);
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  EXPECT_TRUE(image_.IsOpen());
  EXPECT_FALSE(image_.IsChipData());
  EXPECT_EQ(image_.SourcePath(), path);
  EXPECT_EQ(image_.WorkingLength(), content.size());
  EXPECT_EQ(image_.SourceLength(), content.size());
  // Rows hold 16 bytes and a partial row counts: 0 bytes give 0 rows, 16 give 1 and 17 give (17 +
  // 15) / 16 = 2.
  EXPECT_EQ(image_.RowCount(), (content.size() + 15) / 16);
  EXPECT_EQ(image_.ByteSum(), SumOf(content));
  // The working copy is read straight from disk here and through ImageFiles on the next line, so
  // both the file and the view of it must be right.
  EXPECT_EQ(ReadBytes(folder_.Path("z_orn1.dll")), content);
  EXPECT_EQ(Working(), content);
}

// 262144 bytes. Of the lengths below, 3 * kBlock + 5 = 786437 takes several full blocks and then a
// tail of 5 bytes.
constexpr std::size_t kBlock = 256 * 1024;  // the stream block of the copy and the save

// Around the row size, the 8-byte sum words and the stream blocks.
INSTANTIATE_TEST_SUITE_P(Lengths, OpenLengthTest,
                         ::testing::Values(0, 1, 7, 15, 16, 17, 1023, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5));

TEST_F(ImageFilesTest, SumOfAllOnesNeedsMoreThanThirtyTwoBits) {
  // 2^25 bytes of 0xFF sum to about 2^33: the sum must not wrap at 32 bits.
  const std::string path = folder_.Path("ff.bin");
  WriteBytes(path, Bytes(std::size_t{1} << 25, 0xFF));
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  // 255 * 33554432 = 8556380160; a sum kept in 32 bits would come out as 4261412864.
  EXPECT_EQ(image_.ByteSum(), 0xFFull << 25);
}

TEST_F(ImageFilesTest, UnreadableSourceLeavesTheOpenImageAlone) {
  const Bytes content = Pattern(100);
  ASSERT_EQ(image_.Open(Image("a.bin", content)), ImageOpenResult::opened);
  // Makes the working copy differ from its source, so a failed Open that had copied a.bin again
  // would show.
  Poke(3, 0x00);
  EXPECT_EQ(image_.Open(folder_.Path("missing.bin")), ImageOpenResult::sourceUnreadable);
  // A folder is a path that exists but holds no image, so it fails for another reason than the
  // missing file and must give the same result.
  std::filesystem::create_directory(folder_.Path("folder"));
  EXPECT_EQ(image_.Open(folder_.Path("folder")), ImageOpenResult::sourceUnreadable);
  EXPECT_TRUE(image_.IsOpen());
  EXPECT_EQ(image_.SourcePath(), folder_.Path("a.bin"));
  Bytes expected = content;
  expected[3] = 0x00;
  EXPECT_EQ(Working(), expected);
}

TEST_F(ImageFilesTest, FourGibibytesAreRefusedUnopened) {
  const std::string path = folder_.Path("huge.bin");
  {
    platform::File huge = platform::File::open(path, platform::FileAccess::write, platform::FileShare::readWrite,
                                               platform::FileCreation::createAlways);
    // Sets the length without writing any content. The file is exactly at the limit, so the
    // refusal below shows that the limit itself is already too large. The block closes the handle
    // before Open.
    ASSERT_TRUE(huge.resize(static_cast<std::int64_t>(kImageSizeLimit)));
  }
  EXPECT_EQ(image_.Open(path), ImageOpenResult::tooLarge);
  EXPECT_FALSE(image_.IsOpen());
  // The length has to be checked before copying starts, or a working copy would be left behind.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("z_orn1.dll")));
}

TEST_F(ImageFilesTest, WorkingCopyIsNeverItsOwnSource) {
  ASSERT_EQ(image_.Open(Image("a.bin", Pattern(10))), ImageOpenResult::opened);
  // Copying the working copy onto itself could destroy the edits it holds, so it is refused and
  // the open image stays as it was.
  EXPECT_EQ(image_.Open(folder_.Path("z_orn1.dll")), ImageOpenResult::sourceUnreadable);
  EXPECT_EQ(Working(), Pattern(10));
}

TEST_F(ImageFilesTest, WorkFilesAreKnownUnderAnySpelling) {
  WriteBytes(folder_.Path("z_orn0.dll"), {});
  WriteBytes(folder_.Path("z_orn1.dll"), {});
  // A link has a different name but leads to the same file, so comparing path texts would not find
  // it.
  std::filesystem::create_symlink(folder_.Path("z_orn1.dll"), folder_.Path("link.bin"));
  EXPECT_TRUE(image_.IsWorkFile(folder_.Path("z_orn0.dll")));
  EXPECT_TRUE(image_.IsWorkFile(folder_.Dir() + "./z_orn1.dll"));
  EXPECT_TRUE(image_.IsWorkFile(folder_.Path("link.bin")));
  EXPECT_FALSE(image_.IsWorkFile(folder_.Path("z_orn2.dll")));
  // Names differing in case are different files on a case-sensitive file system, and this one does
  // not exist.
  EXPECT_FALSE(image_.IsWorkFile(folder_.Path("Z_ORN1.DLL")));
}

TEST_F(ImageFilesTest, ChipImageIsChipData) {
  const std::string chip = Image("z_orn0.dll", Pattern(4096));
  // Chip data is told by its path, not its content: the bytes are the same kind of pattern the
  // other tests use.
  ASSERT_EQ(chip, image_.ChipImagePath());
  ASSERT_EQ(image_.Open(chip), ImageOpenResult::opened);
  EXPECT_TRUE(image_.IsChipData());
}

TEST_F(ImageFilesTest, WritesInsideKeepTheSumAndLeaveTheSource) {
  const Bytes content = Pattern(64);
  ASSERT_EQ(image_.Open(Image("a.bin", content)), ImageOpenResult::opened);
  const Bytes patch = {0x00, 0x01, 0xFE};
  // Two bytes at 62 end exactly at the last byte of 64, so this write must not lengthen the file.
  ASSERT_TRUE(image_.WriteWorking(62, patch.data(), 2));
  ASSERT_TRUE(image_.WriteWorking(10, patch.data(), patch.size()));
  Bytes expected = content;
  expected[62] = 0x00;
  expected[63] = 0x01;
  std::copy(patch.begin(), patch.end(), expected.begin() + 10);
  EXPECT_EQ(Working(), expected);
  // The sum has to lose the replaced bytes as well as gain the new ones to match a fresh sum over
  // the result.
  EXPECT_EQ(image_.ByteSum(), SumOf(expected));
  EXPECT_EQ(image_.WorkingLength(), 64u);
  Bytes source(64);
  EXPECT_EQ(image_.ReadSource(0, source.data(), source.size()), 64u);
  EXPECT_EQ(source, content);
}

TEST_F(ImageFilesTest, WritePastTheEndFillsTheGapWithFF) {
  ASSERT_EQ(image_.Open(Image("a.bin", {1, 2, 3})), ImageOpenResult::opened);
  // The file ends at 3, so offsets 3 to 19 become 17 bytes of 0xFF and the new length is 21, which
  // makes two rows.
  Poke(20, 0x42);
  Bytes expected = {1, 2, 3};
  expected.resize(20, 0xFF);
  expected.push_back(0x42);
  EXPECT_EQ(Working(), expected);
  EXPECT_EQ(image_.WorkingLength(), 21u);
  EXPECT_EQ(image_.RowCount(), 2u);
  EXPECT_EQ(image_.ByteSum(), SumOf(expected));
  EXPECT_EQ(image_.SourceLength(), 3u);
  // Reads stop at the end of each file.
  std::uint8_t page[336];
  // 21 - 16 leaves 5 bytes, although a whole page is asked for.
  EXPECT_EQ(image_.ReadWorking(16, page, sizeof page), 5u);
  EXPECT_EQ(image_.ReadSource(0, page, sizeof page), 3u);
}

TEST_F(ImageFilesTest, GapOnlyWriteExtendsWithFF) {
  ASSERT_EQ(image_.Open(Image("a.bin", {})), ImageOpenResult::opened);
  // With no bytes to write, the offset alone sets the new length, and the null pointer must not be
  // read.
  ASSERT_TRUE(image_.WriteWorking(5, nullptr, 0));
  EXPECT_EQ(Working(), Bytes(5, 0xFF));
  EXPECT_EQ(image_.ByteSum(), 5u * 0xFF);
}

TEST_F(ImageFilesTest, WritesThatWouldReachFourGibibytesAreRefused) {
  ASSERT_EQ(image_.Open(Image("a.bin", {1})), ImageOpenResult::opened);
  const std::uint8_t value = 7;
  // One byte at the last offset below the limit would make the length equal to the limit, which is
  // refused just as Open refuses such a file.
  EXPECT_FALSE(image_.WriteWorking(kImageSizeLimit - 1, &value, 1));
  // UINT64_MAX + 1 wraps to 0, so a check on offset plus count alone would let this through.
  EXPECT_FALSE(image_.WriteWorking(UINT64_MAX, &value, 1));
  // Refusal comes before any gap is filled: length and sum are still those of the single byte 1.
  EXPECT_EQ(image_.WorkingLength(), 1u);
  EXPECT_EQ(image_.ByteSum(), 1u);
}

TEST_F(ImageFilesTest, WriteThatFailsKeepsLengthAndSumTrue) {
  ASSERT_EQ(image_.Open(Image("a.bin", Pattern(100))), ImageOpenResult::opened);
  {
    FileSizeCap cap(4096);
    // The gap fill starts at 100 and stops at the cap of 4096, far short of 10000. Length and sum
    // must then describe the bytes that did reach the file, not the old or the requested length.
    EXPECT_FALSE(image_.WriteWorking(10000, Pattern(1).data(), 1));
  }
  const Bytes working = Working();
  EXPECT_EQ(image_.WorkingLength(), 4096u);
  EXPECT_EQ(image_.ByteSum(), SumOf(working));
}

TEST_F(ImageFilesTest, RecomputeSumFollowsTheFile) {
  ASSERT_EQ(image_.Open(Image("a.bin", Pattern(5000))), ImageOpenResult::opened);
  // Open has already set the sum, so a recompute that did not start from zero would count the
  // bytes twice.
  ASSERT_TRUE(image_.RecomputeSum());
  EXPECT_EQ(image_.ByteSum(), SumOf(Pattern(5000)));
}

// Covers both closed states: before the first Open and after Close.
TEST_F(ImageFilesTest, ClosedImageReadsAndWritesNothing) {
  std::uint8_t byte = 0;
  EXPECT_EQ(image_.ReadWorking(0, &byte, 1), 0u);
  EXPECT_EQ(image_.ReadSource(0, &byte, 1), 0u);
  EXPECT_FALSE(image_.WriteWorking(0, &byte, 1));
  EXPECT_EQ(image_.SaveToSource([](std::uint64_t, std::optional<std::uint8_t>, std::uint8_t) {}),
            ImageSaveResult::readFailed);
  ASSERT_EQ(image_.Open(Image("a.bin", {9})), ImageOpenResult::opened);
  image_.Close();
  EXPECT_FALSE(image_.IsOpen());
  EXPECT_EQ(image_.WorkingLength(), 0u);
  EXPECT_EQ(image_.ReadWorking(0, &byte, 1), 0u);
}

TEST_F(ImageFilesTest, ReleasedChipImageComesBackOnTheNextRead) {
  ASSERT_EQ(image_.Open(Image("z_orn0.dll", {1, 2, 3})), ImageOpenResult::opened);
  // The chip image is also the open source here. It has to be let go, since the open with
  // FileShare::none below asks for the file alone.
  image_.ReleaseChipImage();
  // Now a chip read may take the file exclusively.
  {
    platform::File chip = platform::File::open(image_.ChipImagePath(), platform::FileAccess::readWrite,
                                               platform::FileShare::none, platform::FileCreation::createAlways);
    ASSERT_TRUE(chip.isOpen());
    ASSERT_EQ(chip.write("\x07\x08", 2), 2);
  }
  std::uint8_t bytes[3] = {};
  // Three bytes are asked for and two come back: the read opens the new file instead of relying on
  // the old length of 3.
  EXPECT_EQ(image_.ReadSource(0, bytes, 3), 2u);
  EXPECT_EQ(bytes[0], 7);
}

TEST_F(ImageFilesTest, SaveWithoutChangesWritesNothing) {
  ASSERT_EQ(image_.Open(Image("a.bin", Pattern(5000))), ImageOpenResult::opened);
  EXPECT_TRUE(Save().empty());
  EXPECT_EQ(ReadBytes(folder_.Path("a.bin")), Pattern(5000));
}

TEST_F(ImageFilesTest, SaveWritesBackExactlyTheChangedBytes) {
  // Changes at the edges of the 4 KiB compare units and the stream blocks.
  const std::size_t length = 2 * kBlock + 100;
  const Bytes content = Pattern(length);
  const std::string path = Image("a.bin", content);
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  // The first and last byte, both sides of a compare unit edge at 4096 and both sides of a block
  // edge at 262144. They ascend, so wanted is built in the order the save reports.
  const std::vector<std::uint64_t> addresses = {0, 4095, 4096, 4097, kBlock - 1, kBlock, kBlock + 1, length - 1};
  Bytes expected = content;
  std::vector<Change> wanted;
  for (std::uint64_t a : addresses) {
    // XOR with a nonzero value guarantees a byte that differs from the old one.
    const auto value = static_cast<std::uint8_t>(content[a] ^ 0x5A);
    Poke(a, value);
    expected[a] = value;
    wanted.push_back({a, content[a], value});
  }
  // A byte changed and changed back is no change.
  Poke(500, static_cast<std::uint8_t>(~content[500]));
  Poke(500, content[500]);
  EXPECT_EQ(Save(), wanted);
  EXPECT_EQ(ReadBytes(path), expected);
  // After a save the source equals the working copy, so a second save finds nothing to report.
  EXPECT_TRUE(Save().empty());
  Bytes source(length);
  EXPECT_EQ(image_.ReadSource(0, source.data(), length), length);
  EXPECT_EQ(source, expected);
}

TEST_F(ImageFilesTest, SaveGrowsTheSourceWithNullOldValues) {
  const std::string path = Image("a.bin", {0x10, 0x20});
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  Poke(1, 0x21);
  // Grows the copy from 2 to 5 bytes. The filler at 2 and 3 is reported as well, with no old
  // value, because the source had no such bytes.
  Poke(4, 0x00);
  const std::vector<Change> wanted = {
      {1, 0x20, 0x21}, {2, std::nullopt, 0xFF}, {3, std::nullopt, 0xFF}, {4, std::nullopt, 0x00}};
  EXPECT_EQ(Save(), wanted);
  EXPECT_EQ(ReadBytes(path), (Bytes{0x10, 0x21, 0xFF, 0xFF, 0x00}));
}

TEST_F(ImageFilesTest, SaveOfAnEmptySourceLogsEveryByteAsNew) {
  const std::string path = Image("empty.bin", {});
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  Poke(0, 0xAB);
  const std::vector<Change> wanted = {{0, std::nullopt, 0xAB}};
  EXPECT_EQ(Save(), wanted);
  EXPECT_EQ(ReadBytes(path), Bytes{0xAB});
}

TEST_F(ImageFilesTest, SaveIntoAVanishedSourceFailsAndKeepsTheWorkingCopy) {
  const std::string path = Image("a.bin", Pattern(300));
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  Poke(7, 0x77);
  std::filesystem::remove(path);
  EXPECT_TRUE(Save(ImageSaveResult::targetUnwritable).empty());
  // Saving must not bring a removed source back as a new file; the edit stays in the working copy.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Working()[7], 0x77);
}

TEST_F(ImageFilesTest, SaveThatRunsOutOfSpaceReportsOnlyTheBytesWritten) {
  const std::string path = Image("a.bin", Pattern(10));
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  Poke(3, 0x00);
  // Grows the copy to 5100 bytes before the cap is set, so only the save runs out of room and not
  // this write.
  ASSERT_TRUE(image_.WriteWorking(5000, Pattern(100).data(), 100));
  std::vector<Change> changes;
  {
    FileSizeCap cap(4096);
    changes = Save(ImageSaveResult::writeFailed);
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().address, 3u);
  const Bytes written = ReadBytes(path);
  for (const Change& c : changes) {
    // Each reported change must be found on disk; this also keeps the index on the next line
    // inside the buffer.
    ASSERT_LT(c.address, written.size());
    EXPECT_EQ(written[c.address], c.newValue);
  }
  EXPECT_LE(changes.back().address, 4095u);
  EXPECT_EQ(image_.WorkingLength(), 5100u);
  EXPECT_EQ(Working()[3], 0x00);
}

// Another program rewrites bytes in place and sets the date back, so that
// only the bytes tell: a save that would write over them writes nothing,
// wherever in the file they lie and whichever part the edits are in. Our
// own saves, one cut short by a full disk among them, are no such change.
struct InPlaceCase {
  const char* label;
  std::uint64_t edited;  // our edit
  std::uint64_t theirs;  // their byte
};

class InPlaceChangeTest : public ImageFilesTest, public ::testing::WithParamInterface<InPlaceCase> {
 protected:
  // Writes one byte into the file and gives it back its dates.
  void ChangeDatedBack(const std::string& path, std::uint64_t at) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    platform::File file = platform::File::open(path, platform::FileAccess::write, platform::FileShare::readWrite,
                                               platform::FileCreation::openExisting);
    ASSERT_TRUE(file.isOpen());
    const std::uint8_t byte = 0xEE;
    ASSERT_GE(file.seek(static_cast<std::int64_t>(at)), 0);
    ASSERT_EQ(file.write(&byte, 1), 1);
    ASSERT_TRUE(file.close());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_P(InPlaceChangeTest, IsNeverOverwritten) {
  const InPlaceCase& c = GetParam();
  const std::size_t length = 2 * kBlock + 100;
  const std::string path = Image("a.bin", Pattern(length));
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  // Our saves in a row, the last cut short, keep the file ours.
  Poke(7, 0x01);
  EXPECT_EQ(Save().size(), 1u);
  ASSERT_TRUE(image_.WriteWorking(length, Pattern(5000, 3).data(), 5000));
  {
    FileSizeCap cap(length + 1000);
    Save(ImageSaveResult::writeFailed);
  }
  EXPECT_FALSE(image_.SourceReplaced());
  const std::size_t grown = ReadBytes(path).size();
  ASSERT_EQ(grown, length + 1000);

  Poke(c.edited, static_cast<std::uint8_t>(~Working()[c.edited]));
  ChangeDatedBack(path, c.theirs);
  const Bytes theirs = ReadBytes(path);
  EXPECT_TRUE(Save(ImageSaveResult::sourceReplaced).empty()) << c.label;
  EXPECT_EQ(ReadBytes(path), theirs) << c.label;
  EXPECT_TRUE(image_.SourceReplaced()) << "Save as may now put the working copy in its place";
  ASSERT_EQ(image_.OverwriteSource(), ImageSaveResult::saved);
  EXPECT_FALSE(image_.SourceReplaced());
  EXPECT_EQ(ReadBytes(path), Working());
  Poke(1, 0x42);
  EXPECT_EQ(Save().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Places, InPlaceChangeTest,
    ::testing::Values(InPlaceCase{"SameByte", 4096, 4096}, InPlaceCase{"SamePart", 100, 16000},
                      InPlaceCase{"OtherPart", 100, kBlock + 20000}, InPlaceCase{"InTheLastShortPart", 100, kBlock * 2 + 900},
                      InPlaceCase{"InWhatOurCutSaveWrote", kBlock * 2 + 50, kBlock * 2 + 600}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.label); });

TEST_F(ImageFilesTest, CopyWritesTheWholeWorkingCopyElsewhere) {
  const Bytes content = Pattern(kBlock + 3);
  const std::string path = Image("a.bin", content);
  ASSERT_EQ(image_.Open(path), ImageOpenResult::opened);
  Poke(1, 0x00);
  WriteBytes(folder_.Path("b.bin"), Pattern(5 * 1048576));  // longer: truncated
  ASSERT_EQ(image_.CopyWorkingTo(folder_.Path("b.bin")), ImageSaveResult::saved);
  Bytes expected = content;
  expected[1] = 0x00;
  EXPECT_EQ(ReadBytes(folder_.Path("b.bin")), expected);
  // A copy does not touch the source or change which file the image belongs to, unlike a save.
  EXPECT_EQ(ReadBytes(path), content);
  EXPECT_EQ(image_.SourcePath(), path);
}

TEST_F(ImageFilesTest, CopyFailuresAreReported) {
  ASSERT_EQ(image_.Open(Image("a.bin", Pattern(10000))), ImageOpenResult::opened);
  EXPECT_EQ(image_.CopyWorkingTo(folder_.Path("no/such/folder.bin")), ImageSaveResult::targetUnwritable);
  // Opening the working copy as a target would cut off the very data still to be read, so it
  // counts as unwritable.
  EXPECT_EQ(image_.CopyWorkingTo(image_.WorkingCopyPath()), ImageSaveResult::targetUnwritable);
  {
    FileSizeCap cap(4096);
    EXPECT_EQ(image_.CopyWorkingTo(folder_.Path("c.bin")), ImageSaveResult::writeFailed);
  }
  EXPECT_EQ(Working(), Pattern(10000));
}

}  // namespace
}  // namespace brevix::app
