// The file commands when a disk, a file or another program misbehaves:
// nothing the user typed is lost, nothing is reported done that was not,
// and nothing waits on a file that is no file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/image/log_escape.h"
#include "app/image/path_text.h"
#include "app/image/save_messages.h"
#include "platform/file.h"
#include "tests/app/image/file_commands_fixture.h"
#include "tests/platform/special_files.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::FileCommandsTest;
using testing::FileSizeCap;
using testing::Pattern;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
namespace fs = std::filesystem;

constexpr auto kBound = std::chrono::seconds(10);

// Dated a second after `earlier`, as a file written by a program run meanwhile is.
void DateAfter(const std::string& path, const struct stat& earlier) {
  timespec times[2] = {earlier.st_atim, earlier.st_mtim};
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Another program writing the file in place a second after it was opened.
void RewriteLater(const std::string& path, const Bytes& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  WriteBytes(path, bytes);
  DateAfter(path, before);
}

// Another program writing the file in place and giving it back its old
// dates, to the nanosecond.
void RewriteDatedBack(const std::string& path, const Bytes& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  platform::File file = platform::File::open(path, platform::FileAccess::write, platform::FileShare::readWrite,
                                             platform::FileCreation::openExisting);
  ASSERT_TRUE(file.isOpen());
  ASSERT_EQ(file.write(bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(file.close());
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Hidden temporary files left in `folder`.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') found.push_back(name);
  }
  return found;
}

std::size_t Count(const std::string& text, const std::string& marker) {
  std::size_t count = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++count;
  return count;
}

// --- A source that is no longer the file that was opened -----------------

struct ReplacedCase {
  const char* label;
  void (*change)(const std::string& path, const std::string& folder);
  bool refused;
};

const Bytes kOriginal = Pattern(5000, 1);
const Bytes kTheirs = Pattern(5000, 2);

class ReplacedSourceTest : public FileCommandsTest, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedSourceTest, SaveWritesOnlyIntoTheFileThatWasOpened) {
  const ReplacedCase& c = GetParam();
  const std::string path = File("a.bin", kOriginal);
  OpenThroughDialog(path);
  Poke(100, static_cast<std::uint8_t>(~kOriginal[100]));
  const Bytes working = ReadBytes(image_.WorkingCopyPath());
  c.change(path, folder_.Dir());
  const Bytes onDisk = ReadBytes(path);
  prompter_.clear();
  commands_.SaveImage();

  if (!c.refused) {
    EXPECT_EQ(window_.statuses.back(), "file saved...") << c.label;
    EXPECT_EQ(ReadBytes(path)[100], working[100]);
    EXPECT_EQ(LogLines("-->"), 1u);
    return;
  }
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{kSourceChangedText}) << c.label;
  EXPECT_EQ(prompter_.boxes()[0].caption, "Warning");
  EXPECT_EQ(prompter_.boxes()[0].style, ui::MB_ICONWARNING);
  EXPECT_EQ(window_.statuses.back(), kSourceChangedStatus);
  EXPECT_TRUE(window_.lastStatusError);
  EXPECT_EQ(ReadBytes(path), onDisk) << "the other program's file was written into";
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ReadBytes(image_.WorkingCopyPath()), working);
  EXPECT_TRUE(SaveEnabled());

  // Save as onto the same name puts the working copy there and binds the
  // image to it: the next edit saves as one change.
  prompter_.answerFile(path);
  commands_.SaveImageAs();
  EXPECT_EQ(ReadBytes(path), working);
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_FALSE(SaveEnabled());
  Poke(7, static_cast<std::uint8_t>(~working[7]));
  commands_.SaveImage();
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_EQ(ReadBytes(path), ReadBytes(image_.WorkingCopyPath()));
  EXPECT_EQ(LogLines("-->"), 1u);
  EXPECT_EQ(Temporaries(folder_.Dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ReplacedSourceTest,
    ::testing::Values(
        ReplacedCase{"Untouched", [](const std::string&, const std::string&) {}, false},
        ReplacedCase{"RenamedOverWithTheSameSize",
                     [](const std::string& path, const std::string& folder) {
                       WriteBytes(folder + "b.bin", kTheirs);
                       fs::rename(folder + "b.bin", path);
                     },
                     true},
        ReplacedCase{"RewrittenInPlaceSameSize",
                     [](const std::string& path, const std::string&) { RewriteLater(path, kTheirs); }, true},
        // Rewritten in place and dated back (dd conv=notrunc, touch -r): only the bytes tell.
        ReplacedCase{"RewrittenInPlaceWithItsDateKept",
                     [](const std::string& path, const std::string&) { RewriteDatedBack(path, kTheirs); }, true},
        ReplacedCase{"OneByteFarAwayChangedWithItsDateKept",
                     [](const std::string& path, const std::string&) {
                       Bytes theirs = kOriginal;
                       theirs[4999] = static_cast<std::uint8_t>(~theirs[4999]);
                       RewriteDatedBack(path, theirs);
                     },
                     true},
        ReplacedCase{"RewrittenInPlaceShorter",
                     [](const std::string& path, const std::string&) { RewriteLater(path, Pattern(300, 2)); }, true},
        ReplacedCase{"GrownByAnotherProgram",
                     [](const std::string& path, const std::string&) {
                       Bytes longer = kOriginal;
                       longer.push_back(0);
                       RewriteLater(path, longer);
                     },
                     true},
        ReplacedCase{"RemovedAndWrittenAgain",
                     [](const std::string& path, const std::string&) {
                       struct stat before {};
                       ASSERT_EQ(::stat(path.c_str(), &before), 0);
                       fs::remove(path);
                       WriteBytes(path, kOriginal);  // may even get the same inode number
                       DateAfter(path, before);
                     },
                     true}),
    [](const ::testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.label); });

// The program's own saves, whole or cut short, never count as someone
// else's change.
TEST_F(FileCommandsTest, OwnSavesInARowAreNeverRefused) {
  const std::string path = File("a.bin", kOriginal);
  OpenThroughDialog(path);
  for (int round = 0; round < 3; ++round) {
    Poke(10 + round, 0x42);
    commands_.SaveImage();
    ASSERT_EQ(window_.statuses.back(), "file saved...") << round;
  }
  Poke(6000, 0x01);  // grows the file past the cap below
  {
    FileSizeCap cap(5500);
    commands_.SaveImage();
  }
  EXPECT_NE(window_.statuses.back(), kSourceChangedStatus);
  commands_.SaveImage();
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_EQ(ReadBytes(path), ReadBytes(image_.WorkingCopyPath()));
}

// --- Whole-file saves: the old file survives a failed one ----------------

struct WholeSaveCase {
  const char* label;
  bool chipData;  // the chip-data save, else Save as of an ordinary image
  int target;     // 0 existing file, 1 link to it, 2 FIFO
  bool fullDisk;  // a cap on file sizes below the new content
  const char* box;  // nothing: saved
};

class WholeSaveTest : public FileCommandsTest, public ::testing::WithParamInterface<WholeSaveCase> {};

TEST_P(WholeSaveTest, TargetIsReplacedWholeOrNotAtAll) {
  const WholeSaveCase& c = GetParam();
  const Bytes content = Pattern(20000, 3);
  if (c.chipData) {
    OpenChipData(content);
  } else {
    OpenThroughDialog(File("a.bin", content));
  }
  const Bytes old = Pattern(6000, 4);
  const std::string target = File("old.bin", old);
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  std::string given = target;
  if (c.target == 1) {
    given = folder_.Path("link.bin");
    fs::create_symlink("old.bin", given);
  }
  if (c.target == 2) {
    given = folder_.Path("pipe.bin");
    ASSERT_EQ(::mkfifo(given.c_str(), 0600), 0);
  }
  prompter_.clear();
  prompter_.answerFile(given);
  const bool finished = brevix::testing::FinishesWithin(
      kBound,
      [&] {
        std::optional<FileSizeCap> cap;
        if (c.fullDisk) cap.emplace(8192);
        if (c.chipData) {
          commands_.SaveImage();
        } else {
          commands_.SaveImageAs();
        }
      },
      [&] { brevix::testing::ReleaseFifo(given); });
  ASSERT_TRUE(finished) << c.label << ": the save blocked";

  EXPECT_EQ(Temporaries(folder_.Dir()), std::vector<std::string>{});
  if (c.box == nullptr) {
    EXPECT_EQ(ReadBytes(target), content);
    EXPECT_EQ(ReadBytes(given), content);
    EXPECT_EQ(fs::is_symlink(given), c.target == 1);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
    EXPECT_EQ(window_.statuses.back(), "file saved...");
    return;
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  EXPECT_EQ(ReadBytes(target), old);
  EXPECT_EQ(fs::is_fifo(folder_.Path("pipe.bin")), c.target == 2);
  EXPECT_TRUE(image_.IsChipData() == c.chipData);
  EXPECT_EQ(ReadBytes(image_.WorkingCopyPath()), content);
  EXPECT_EQ(LogText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WholeSaveTest,
    ::testing::Values(WholeSaveCase{"SaveAsOverAFile", false, 0, false, nullptr},
                      WholeSaveCase{"SaveAsThroughALink", false, 1, false, nullptr},
                      WholeSaveCase{"ChipSaveThroughALink", true, 1, false, nullptr},
                      WholeSaveCase{"SaveAsOnAFullDisk", false, 0, true, "save failed！"},
                      WholeSaveCase{"ChipSaveOnAFullDisk", true, 0, true, "save failed！"},
                      WholeSaveCase{"SaveAsIntoAFifo", false, 2, false, kNotRegularSave},
                      WholeSaveCase{"ChipSaveIntoAFifo", true, 2, false, kNotRegularSave}),
    [](const ::testing::TestParamInfo<WholeSaveCase>& info) { return std::string(info.param.label); });

// --- The changed-bytes save on a full disk --------------------------------

// Ten changes inside a 4000-byte file and 200 bytes added after it: the
// disk takes the file up to 4096 bytes, so 10 + 96 of the 210 changed
// bytes reach it. Once there is room again the next save writes the rest.
struct PartialCase {
  const char* label;
  bool smallDisk;  // a real full tmpfs; otherwise a cap on file sizes
  int error;
};

class PartialSaveTest : public FileCommandsTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialSaveTest, SaysHowManyChangedBytesWereWrittenAndKeepsTheRestRed) {
  const PartialCase& c = GetParam();
  std::optional<brevix::testing::SmallDisk> disk;
  std::string path = folder_.Path("a.bin");
  if (c.smallDisk) {
    disk.emplace(64 * 1024);
    if (!disk->available()) GTEST_SKIP() << "cannot mount a small file system here";
    path = disk->Path("a.bin");
  }
  const Bytes original = Pattern(4000, 5);
  WriteBytes(path, original);
  OpenThroughDialog(path);
  for (int i = 0; i < 10; ++i) Poke(300 * i + 7, static_cast<std::uint8_t>(~original[300 * i + 7]));
  ASSERT_TRUE(image_.WriteWorking(4000, Pattern(200, 6).data(), 200));
  const Bytes working = ReadBytes(image_.WorkingCopyPath());
  {
    std::optional<FileSizeCap> cap;
    if (c.smallDisk) {
      ASSERT_TRUE(brevix::testing::FillDisk(disk->Path("filler"), 0));
    } else {
      cap.emplace(4096);
    }
    commands_.SaveImage();
  }
  EXPECT_EQ(window_.statuses.back(), PartialSaveStatus(106, 210));
  EXPECT_TRUE(window_.lastStatusError);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{PartialSaveText(106, 210, c.error)});
  EXPECT_TRUE(SaveEnabled());
  EXPECT_GE(window_.refreshes, 2) << "written bytes must turn black";

  // Every logged byte is on disk; every changed byte not logged is not, and
  // still differs from the source, so it stays red.
  const Bytes onDisk = ReadBytes(path);
  ASSERT_EQ(onDisk.size(), 4096u);
  EXPECT_EQ(Count(LogText(), "-->"), 106u);
  for (std::size_t a = 0; a < working.size(); ++a) {
    const bool changed = a >= original.size() || working[a] != original[a];
    if (!changed) continue;
    const bool logged = LogText().find("[" + HexText(a, 8) + "]") != std::string::npos;
    ASSERT_EQ(logged, a < 4096) << a;
    std::uint8_t source = 0;
    const bool inSource = image_.ReadSource(a, &source, 1) == 1;
    EXPECT_EQ(inSource && source == working[a], logged) << a;
  }

  if (c.smallDisk) fs::remove(disk->Path("filler"));
  commands_.SaveImage();
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_EQ(ReadBytes(path), working);
  EXPECT_EQ(Count(LogText(), "-->"), 210u);
  EXPECT_EQ(Count(LogText(), "BEGIN"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ways, PartialSaveTest,
                         ::testing::Values(PartialCase{"FileSizeCap", false, EFBIG},
                                           PartialCase{"SmallDisk", true, ENOSPC}),
                         [](const ::testing::TestParamInfo<PartialCase>& info) { return std::string(info.param.label); });

// --- Files that are no files ---------------------------------------------

struct SpecialImageCase {
  const char* label;
  brevix::testing::Special kind;
  bool dropped;    // dropped on the grid, else chosen in the open dialog
  bool chipImage;  // in place of work file 0, opened after a chip read
};

class SpecialImageTest : public FileCommandsTest, public ::testing::WithParamInterface<SpecialImageCase> {};

TEST_P(SpecialImageTest, IsRefusedAtOnceAndTheOpenImageStays) {
  const SpecialImageCase& c = GetParam();
  const std::string path = File("a.bin", {1, 2, 3});
  OpenThroughDialog(path);
  Poke(0, 9);
  const std::string special = c.chipImage ? image_.ChipImagePath() : folder_.Path("special.bin");
  int socketFd = -1;
  ASSERT_TRUE(brevix::testing::MakeSpecial(c.kind, special, socketFd));
  prompter_.clear();
  // A user's open asks about the unsaved byte first; "No" lets it go, and
  // the refused open keeps it all the same.
  if (!c.chipImage) prompter_.answerBox(ui::IDNO);
  const bool finished = brevix::testing::FinishesWithin(
      kBound,
      [&] {
        if (c.chipImage) {
          commands_.OpenImage(special, false);
        } else if (c.dropped) {
          commands_.OnDropFiles(ui::makeDrop({special}));
        } else {
          OpenThroughDialog(special);
        }
      },
      [&] { brevix::testing::ReleaseFifo(special); });
  if (socketFd >= 0) ::close(socketFd);
  ASSERT_TRUE(finished) << c.label << ": the open blocked";
  const std::vector<std::string> boxes = c.chipImage ? std::vector<std::string>{kNotRegularOpen}
                                                     : std::vector<std::string>{kUnsavedQuestion, kNotRegularOpen};
  EXPECT_EQ(BoxTexts(), boxes);
  EXPECT_EQ(window_.statuses.back(), kNotRegularOpen);
  EXPECT_EQ(image_.SourcePath(), path);
  EXPECT_EQ(ReadBytes(image_.WorkingCopyPath()), (Bytes{9, 2, 3}));
  EXPECT_TRUE(SaveEnabled());
}

using brevix::testing::Special;
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialImageTest,
    ::testing::Values(SpecialImageCase{"Fifo", Special::fifo, false, false},
                      SpecialImageCase{"DroppedFifo", Special::fifo, true, false},
                      SpecialImageCase{"LinkToFifo", Special::linkToFifo, false, false},
                      SpecialImageCase{"Socket", Special::socket, false, false},
                      SpecialImageCase{"Device", Special::charDevice, true, false},
                      SpecialImageCase{"ChipImageIsAFifo", Special::fifo, false, true}),
    [](const ::testing::TestParamInfo<SpecialImageCase>& info) { return std::string(info.param.label); });

// --- The log: names cannot forge lines; a lost block is told -------------

struct EscapeCase {
  const char* label;
  std::string name;
  std::string logged;
};

class LogNameTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogNameTest, ControlCharactersAreEscapedAndTextStays) {
  EXPECT_EQ(EscapeLogName(GetParam().name), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LogNameTest,
    ::testing::Values(EscapeCase{"Plain", "bios v1.2 (copy).bin", "bios v1.2 (copy).bin"},
                      EscapeCase{"Chinese", "固件备份.bin", "固件备份.bin"},
                      EscapeCase{"LineBreaks", "a\r\nb.bin", "a\\r\\nb.bin"},
                      EscapeCase{"Tab", "a\tb", "a\\tb"},
                      EscapeCase{"Backslash", "a\\nb", "a\\\\nb"},
                      EscapeCase{"OtherControls", std::string("a\0b\x1B\x7F", 5), "a\\x00b\\x1B\\x7F"},
                      EscapeCase{"NextLineAndSeparators", "a\u0085b\u2028c\u2029", "a\\xC2\\x85b\\xE2\\x80\\xA8c\\xE2\\x80\\xA9"},
                      EscapeCase{"NotUtf8", "a\xFF\xC3(\xE4\xB8", "a\\xFF\\xC3(\\xE4\\xB8"},
                      EscapeCase{"Overlong", "\xC0\xAF", "\\xC0\\xAF"},
                      EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      EscapeCase{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      // Direction marks, embeddings, overrides and isolates
                      // would show the rest of the line in another order.
                      EscapeCase{"RightToLeftOverride", "evil\u202Enib.exe", "evil\\xE2\\x80\\xAEnib.exe"},
                      EscapeCase{"DirectionMarks", "a\u200Eb\u200Fc\u061Cd", "a\\xE2\\x80\\x8Eb\\xE2\\x80\\x8Fc\\xD8\\x9Cd"},
                      EscapeCase{"EmbeddingsAndOverrides", "\u202A\u202B\u202C\u202D",
                                 "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
                      EscapeCase{"Isolates", "\u2066\u2067\u2068\u2069",
                                 "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
                      EscapeCase{"JoinersAndSpacesStay", "a\u200Db\u202Fc\u2065", "a\u200Db\u202Fc\u2065"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.label); });

TEST_F(FileCommandsTest, ANameWithLineBreaksAddsNoLinesToTheLog) {
  const std::string forged = "x.bin 文件修改如下：\r\n        [00000000]: 00 --> 00\r\n";
  const std::string path = File(forged, {0x10, 0x20});
  OpenThroughDialog(path);
  Poke(1, 0x21);
  commands_.SaveImage();
  ASSERT_EQ(window_.statuses.back(), "file saved...");
  const std::string text = LogText();
  // Line ends before and after BEGIN, after the header and after the one entry: no more.
  EXPECT_EQ(Count(text, "\r\n"), 4u);
  EXPECT_EQ(Count(text, "\r\n        ["), 1u);
  EXPECT_NE(text.find(" " + EscapeLogName(forged) + " 文件修改如下：\r\n        [00000001]: 20 --> 21\r\n"),
            std::string::npos);
}

const std::string kBeginLine =
    "\r\n---------------------------------------BEGIN---------------------------------------\r\n";
const std::string kEndLine = "----------------------------------------END----------------------------------------";

// Every save has its block, also one that found nothing to write.
TEST_F(FileCommandsTest, ASaveThatChangesNothingStillWritesItsBlock) {
  const std::string path = File("a.bin", {1, 2, 3});
  OpenThroughDialog(path);
  Poke(1, 9);
  Poke(1, 2);  // back as it was: Save is on, nothing differs
  commands_.SaveImage();
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_FALSE(SaveEnabled());
  const std::string text = LogText();
  EXPECT_EQ(text.rfind(kBeginLine, 0), 0u) << text;
  EXPECT_EQ(Count(text, "\r\n"), 3u) << "begin, header and end, no byte lines: " << text;
  EXPECT_NE(text.find(" a.bin 文件修改如下：\r\n" + kEndLine), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - kEndLine.size()), kEndLine);
  EXPECT_TRUE(prompter_.boxes().empty());
  EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
}

// A log block cut short by a full disk is taken back out: the log holds
// whole blocks only, and the save says that this one is not recorded.
TEST_F(FileCommandsTest, AFullDiskInTheMiddleOfABlockLeavesNoPartOfIt) {
  const std::string path = File("a.bin", Bytes(1000, 0));
  OpenThroughDialog(path);
  Poke(0, 1);
  commands_.SaveImage();
  ASSERT_EQ(window_.statuses.back(), "file saved...");
  const std::string before = LogText();
  for (std::uint64_t at = 0; at < 1000; ++at) Poke(at, 0x5A);  // a block of about 33 KB
  {
    FileSizeCap cap(before.size() + 4000);
    commands_.SaveImage();
  }
  EXPECT_EQ(ReadBytes(path), Bytes(1000, 0x5A)) << "the save itself happens";
  EXPECT_EQ(window_.statuses.back(), kLogNotWrittenStatus);
  ASSERT_EQ(prompter_.boxes().size(), 1u);
  EXPECT_EQ(prompter_.boxes()[0].text, LogNotWrittenText(log_.Path(), EFBIG));
  EXPECT_EQ(LogText(), before);

  Poke(5, 0x77);
  commands_.SaveImage();
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  const std::string after = LogText();
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(Count(after, "BEGIN"), 2u);
  EXPECT_EQ(Count(after, "END---"), 2u);
  EXPECT_NE(after.find("        [00000005]: 5A --> 77\r\n" + kEndLine), std::string::npos);
}

// The log cannot be written: each save still happens and says so in red;
// one box tells it per run of failing saves.
struct BrokenLogCase {
  const char* label;
  int kind;  // 0 folder in its place, 1 FIFO in its place, 2 full (a cap below its size), 3 read-only disk
};

class BrokenLogTest : public FileCommandsTest, public ::testing::WithParamInterface<BrokenLogCase> {
 protected:
  void Break(const std::string& log) {
    switch (GetParam().kind) {
      case 0:
        fs::remove(log);
        fs::create_directory(log);
        break;
      case 1:
        fs::remove(log);
        ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        break;
      case 2: cap_.emplace(8192); break;
      case 3: ASSERT_EQ(::mount(nullptr, disk_->Dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0); break;
    }
  }
  void Mend(const std::string& log) {
    switch (GetParam().kind) {
      case 0:
      case 1: fs::remove(log); break;
      case 2: cap_.reset(); break;
      case 3: ASSERT_EQ(::mount(nullptr, disk_->Dir().c_str(), nullptr, MS_REMOUNT, nullptr), 0); break;
    }
  }
  // One more byte changed and saved, within a bound.
  void EditAndSave(std::uint64_t at, const std::string& path) {
    Poke(at, 0x77);
    ASSERT_TRUE(brevix::testing::FinishesWithin(kBound, [&] { commands_.SaveImage(); },
                                                [&] { brevix::testing::ReleaseFifo(log_.Path()); }));
    EXPECT_EQ(ReadBytes(path)[at], 0x77) << "the save itself must happen";
  }

  std::optional<FileSizeCap> cap_;
  std::optional<brevix::testing::SmallDisk> disk_;
};

TEST_P(BrokenLogTest, SaveHappensAndTheLossIsTold) {
  if (GetParam().kind == 3) {
    disk_.emplace(64 * 1024);
    if (!disk_->available()) GTEST_SKIP() << "cannot mount a small file system here";
    ASSERT_TRUE(log_.SetUp(disk_->Dir() + "/"));
  }
  const std::string log = log_.Path();
  if (GetParam().kind == 2) {
    platform::File file = platform::File::open(log, platform::FileAccess::write, platform::FileShare::readWrite,
                                               platform::FileCreation::openExisting);
    ASSERT_TRUE(file.resize(8192));
  }
  const std::string path = File("a.bin", Bytes(100, 0));
  OpenThroughDialog(path);
  const std::string box = LogNotWrittenText(log, 0).substr(0, 40);  // its reason varies with the way

  Break(log);
  EditAndSave(1, path);
  EXPECT_EQ(window_.statuses.back(), kLogNotWrittenStatus);
  EXPECT_TRUE(window_.lastStatusError);
  ASSERT_EQ(prompter_.boxes().size(), 1u);
  EXPECT_EQ(prompter_.boxes()[0].text.substr(0, 40), box);
  EXPECT_NE(prompter_.boxes()[0].text.find(log), std::string::npos);
  EXPECT_FALSE(SaveEnabled());

  EditAndSave(2, path);
  EXPECT_EQ(window_.statuses.back(), kLogNotWrittenStatus);
  EXPECT_EQ(prompter_.boxes().size(), 1u) << "one box per run of failing saves";

  Mend(log);
  EditAndSave(3, path);
  EXPECT_EQ(window_.statuses.back(), "file saved...");
  EXPECT_FALSE(window_.lastStatusError);
  EXPECT_NE(ReadText(log).find("        [00000003]: 00 --> 77\r\n"), std::string::npos);

  Break(log);
  EditAndSave(4, path);
  EXPECT_EQ(prompter_.boxes().size(), 2u) << "a new run of failures is told again";
  Mend(log);
}

INSTANTIATE_TEST_SUITE_P(Ways, BrokenLogTest,
                         ::testing::Values(BrokenLogCase{"Folder", 0}, BrokenLogCase{"Fifo", 1},
                                           BrokenLogCase{"Full", 2}, BrokenLogCase{"ReadOnlyDisk", 3}),
                         [](const ::testing::TestParamInfo<BrokenLogCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace brevix::app
