// Burn, verify and Auto through the main window and the simulated
// programmer: overflow and its boxes, short program calls, the difference
// boxes of the verify and their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"
#include "platform/ui/keys.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::GatedPrompter;
using testing::k128K;
using testing::k2M;
using testing::kProtectedBox;
using testing::kProtectedStatus;
using testing::k3M;
using testing::Pattern;
using testing::PrintTo;
using testing::StatusLog;

const std::string kFinishSound = "sound/finishsound.wav";
const std::string kEraseSound = "sound/del.wav";
// The window's texts are compared whole, so the full-width commas and exclamation marks, the
// padding spaces and the line breaks in these strings are part of what the tests pin down.
// Changing one of them in the window means changing it here too.
const char* const kEraseFailed = "erase failed，take a look at device and chip...";
const char* const kEraseFailedBox = "erase failed！   ";
const std::string kSizeQuestion = "file length is larger than the capa of the chip!      \r\n       continue？";

// Copies the first n bytes. n must not exceed the size of `bytes`, since the end iterator is
// computed without a check; callers pass a chip capacity below the image size, or an image size
// below the chip size.
Bytes Head(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// --- no image ------------------------------------------------------------------

struct NoImageCase {
  const char* name;
  int button;
  // Compared exactly: the burn text ends in five spaces, the verify and Auto texts in four.
  const char* box;
  int beeps;
};

class NoImageTest : public ChipTest, public ::testing::WithParamInterface<NoImageCase> {};

// The chip starts with a pattern instead of 0xFF, so an erase or a burn that slipped past the
// missing image would show in the final comparison. Burn and Verify stay silent here, while Auto
// beeps once.
TEST_P(NoImageTest, SaysSoAndLeavesTheChipAlone) {
  const NoImageCase& c = GetParam();
  const Bytes chip = Pattern(k128K);
  WriteChip(chip);
  StartWindow();

  Run(c.button);

  EXPECT_EQ(Status(), "file not opened...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), c.beeps);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.box);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(Chip(), chip);
}

INSTANTIATE_TEST_SUITE_P(Commands, NoImageTest,
                         ::testing::Values(NoImageCase{"burn", IDC_BURN, "file not opened！     ", 0},
                                           NoImageCase{"verify", IDC_VERIFY, "file not opened！    ", 0},
                                           NoImageCase{"auto", IDC_AUTO, "file not opened！    ", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- burn ------------------------------------------------------------------------

class BurnTest : public ChipTest {};

// The image covers bytes 0 to 99 and the expected chip is 0xFF from byte 100 on, so padding
// written as anything else would be caught. Both commands run under the same faults, and the empty
// box list and the two finish sounds cover them together.
TEST_F(BurnTest, HundredBytesGoInOneBlockAndVerifyReadsOneFullBlock) {
  WriteChip(Erased(k128K));
  StartWindow();
  const Bytes image = Pattern(100, 7);
  OpenImage("small.bin", image);
  // A second program or read call would fail the command.
  SetFaults("program:2=fail, read:2=fail");

  Run(IDC_BURN);
  EXPECT_EQ(Status(), "burn success...");
  EXPECT_FALSE(StatusIsError());
  EXPECT_EQ(ProgressText(), "burned100%");
  Bytes expected = Erased(k128K);
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(Chip(), expected);

  Run(IDC_VERIFY);
  EXPECT_EQ(Status(), "verify success...");
  EXPECT_EQ(ProgressText(), "verified100%");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{kFinishSound, kFinishSound}));
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

struct OverflowCase {
  const char* name;
  int answer;
  // False means the user declined, and then the test expects one box, no sound, an untouched chip
  // and the status left by opening the image.
  bool burned;
};

class BurnOverflowTest : public ChipTest, public ::testing::WithParamInterface<OverflowCase> {};

// A 3145728-byte image meets a 2097152-byte chip. The percentage is taken of the whole image and
// cut down, so 2097152 / 3145728 = 66.67% shows as 66 and never reaches 100. The result counts as
// an error status because bytes were left out, yet it plays the finish sound and does not beep.
TEST_P(BurnOverflowTest, AsksBeforeBurningThePartThatFits) {
  const OverflowCase& c = GetParam();
  WriteChip(Erased(k2M));
  StartWindow();
  const Bytes image = Pattern(k3M, 8);
  OpenImage("big.bin", image);
  const std::string before = Status();
  // Queued before the command starts, because the question is asked while Run() is waiting for the
  // worker. The later overflow notice gets no queued answer.
  prompter_.answerBox(c.answer);

  Run(IDC_BURN);

  const auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text, kSizeQuestion);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
  if (!c.burned) {
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Status(), before);
    EXPECT_EQ(Chip(), Erased(k2M));
    EXPECT_TRUE(Sounds().empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "burn success，overflow didn't burn！    ");
  EXPECT_EQ(boxes[1].caption, "Warning");
  EXPECT_EQ(boxes[1].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(Status(), "burn success，overflow didn't burn...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(ProgressText(), "burned66%");
  EXPECT_EQ(ProgressPosition(), 66);
  EXPECT_EQ(Chip(), Head(image, k2M));
  EXPECT_EQ(Sounds(), std::vector<std::string>{kFinishSound});
}

INSTANTIATE_TEST_SUITE_P(Answers, BurnOverflowTest,
                         ::testing::Values(OverflowCase{"yes", ui::IDYES, true}, OverflowCase{"no", ui::IDNO, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size check comes before the device is opened, so it has to work from a capacity known
// without a chip. One byte over 2M (2097153) is enough to trigger it, and the missing device is
// reported after the user has said yes.
TEST_F(BurnTest, SizeQuestionComesEvenWithoutAProgrammer) {
  Plug(false);
  StartWindow();
  OpenImage("big.bin", Pattern(k2M + 1));
  prompter_.answerBox(ui::IDYES);

  Run(IDC_BURN);

  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSizeQuestion, "device not connected！    "}));
  EXPECT_EQ(Status(), "device not connected...");
}

struct ShortCase {
  const char* name;
  // Written as operation, call number or * for every call, then the effect: "program:3=short:1"
  // makes the third program call take one byte.
  const char* faults;
};

class ShortProgramTest : public ChipTest, public ::testing::WithParamInterface<ShortCase> {};

// The bytes a program call did not take go at the start of the next call.
TEST_P(ShortProgramTest, FeedsTheRestInTheNextBlock) {
  // Chip and image are compared byte by byte, so a skipped or repeated remainder would shift
  // everything after the short call. The fault is cleared before the verify, which then confirms
  // the same result through the window's own comparison.
  WriteChip(Erased(k128K));
  StartWindow();
  const Bytes image = Pattern(20000, 9);
  OpenImage("a.bin", image);
  SetFaults(GetParam().faults);

  Run(IDC_BURN);

  EXPECT_EQ(Status(), "burn success...");
  EXPECT_EQ(ProgressText(), "burned100%");
  EXPECT_EQ(Head(Chip(), image.size()), image);
  SetFaults("");
  Run(IDC_VERIFY);
  EXPECT_EQ(Status(), "verify success...");
}

// The cases put the short call at the start, in the middle and everywhere. With 3000 bytes per
// call, the 20000-byte image needs seven calls: six full ones make 18000 and the last takes the
// remaining 2000.
INSTANTIATE_TEST_SUITE_P(Chips, ShortProgramTest,
                         ::testing::Values(ShortCase{"first_call_takes_100", "program:1=short:100"},
                                           ShortCase{"third_call_takes_1", "program:3=short:1"},
                                           ShortCase{"every_call_takes_3000", "program:*=short:3000"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BurnFailureCase {
  const char* name;
  const char* faults;
  const char* chipStatus;
  // False fills the chip with a pattern, which has no 0xFF byte, so the burn meets programmed
  // cells from address 0.
  bool erased;
  const char* status;
  const char* box = nullptr;  // only a refusal for protection shows one
};

class BurnFailureTest : public ChipTest, public ::testing::WithParamInterface<BurnFailureCase> {};

TEST_P(BurnFailureTest, TellsWhetherAnythingWentIn) {
  const BurnFailureCase& c = GetParam();
  WriteChip(c.erased ? Erased(k128K) : Pattern(k128K, 1));
  if (*c.chipStatus != '\0') sim_.set(test::SimSetting::status, c.chipStatus);
  StartWindow();
  OpenImage("a.bin", Pattern(30000, 2));
  SetFaults(c.faults);

  Run(IDC_BURN);

  EXPECT_EQ(Status(), c.status);
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(BoxTexts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  EXPECT_TRUE(Sounds().empty());
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(Dialog().m_burning, 0);
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

constexpr const char* kEraseFirst = "burn failed，please erase chip at first...";
constexpr const char* kBurnFailed = "burn failed，take a look at device and chip capa...";

// A call that succeeds but moves nothing has to end the burn like a failed one, otherwise the loop
// would offer the same bytes forever. Hence the "zero" cases expect the same two messages as the
// "fail" cases: erase first on call 1, burn failed on call 2.
INSTANTIATE_TEST_SUITE_P(
    Chips, BurnFailureTest,
    ::testing::Values(BurnFailureCase{"chip_not_erased", "", "", false, kEraseFirst},
                      BurnFailureCase{"chip_protected", "", "0x1C", true, kProtectedStatus, kProtectedBox},
                      BurnFailureCase{"first_call_fails", "program:1=fail", "", true, kEraseFirst},
                      BurnFailureCase{"third_call_fails", "program:3=fail", "", true, kBurnFailed},
                      BurnFailureCase{"first_call_moves_nothing", "program:1=zero", "", true, kEraseFirst},
                      BurnFailureCase{"second_call_moves_nothing", "program:2=zero", "", true, kBurnFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// --- verify ----------------------------------------------------------------------

// A 20000-byte image and a chip that differs at three addresses in three
// blocks; the first is the example 1A2BH: image 0AH, chip FFH.
class VerifyTest : public ChipTest {
 protected:
  // The differences sit at 6699 (1A2BH), 9000 (2328H) and 19999 (4E1FH), the last being the final
  // byte of the image, so a comparison that stops short would miss it. Each altered byte is
  // certain to differ: 0x0A against 0xFF, a complement, and a value plus one.
  void SetUp() override {
    ChipTest::SetUp();
    image_ = Pattern(20000, 3);
    image_[0x1A2B] = 0x0A;
    Bytes chip = Erased(k128K);
    std::copy(image_.begin(), image_.end(), chip.begin());
    chip[0x1A2B] = 0xFF;
    chip[9000] = static_cast<std::uint8_t>(~image_[9000]);
    chip[19999] = static_cast<std::uint8_t>(image_[19999] + 1);
    WriteChip(chip);
    StartWindow();
    OpenImage("a.bin", image_);
  }

  Bytes image_;
};

const std::string kFirstDifference =
    "1A2BH error! \r\nfile date:0AH chip date:FFH     \r\nclick \"no\" for no remind,\"cancel\" for stop    ";

// No answers are queued, and the prompter's default lets the verify go on after each box, so all
// three differences appear before the summary. Differences end in one beep and no finish sound.
TEST_F(VerifyTest, ShowsEachDifferenceInAYesNoCancelBox) {
  Run(IDC_VERIFY);

  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, kFirstDifference);
  EXPECT_EQ(boxes[0].caption, "error ");
  EXPECT_EQ(boxes[0].style, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].text.substr(0, 13), "2328H error! ");
  EXPECT_EQ(boxes[2].text.substr(0, 13), "4E1FH error! ");
  EXPECT_EQ(boxes[3].text, "verify finished，3errors!    ");
  EXPECT_EQ(boxes[3].caption, "Warning");
  EXPECT_EQ(boxes[3].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(Status(), "verify finished，3errors...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 1);
  EXPECT_TRUE(Sounds().empty());
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

struct AnswerCase {
  const char* name;
  std::vector<int> answers;
  // Boxes shown for single differences; the summary box comes on top of these.
  std::size_t differenceBoxes;
  const char* summary;
  const char* progress;
};

class VerifyAnswerTest : public VerifyTest, public ::testing::WithParamInterface<AnswerCase> {};

// Answers are used in the order queued. No suppresses later boxes but keeps counting, so the
// summary still says 3; Cancel stops at once, with the difference just shown included in the
// count.
TEST_P(VerifyAnswerTest, NoCountsOnSilentlyAndCancelStops) {
  const AnswerCase& c = GetParam();
  for (int answer : c.answers) prompter_.answerBox(answer);

  Run(IDC_VERIFY);

  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), c.differenceBoxes + 1);
  EXPECT_EQ(texts[0], kFirstDifference);
  EXPECT_EQ(texts.back(), std::string(c.summary) + "!    ");
  EXPECT_EQ(Status(), std::string(c.summary) + "...");
  EXPECT_EQ(ProgressText(), c.progress);
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(Dialog().m_verifying, 0);
}

// Progress counts finished blocks, not the one being compared. Cancelling at 6699 is still inside
// the first block, hence 0%. Cancelling at 9000 gives 40%, not the 45% that 9000 / 20000 would
// make, because the second block is not counted yet.
INSTANTIATE_TEST_SUITE_P(
    Answers, VerifyAnswerTest,
    ::testing::Values(AnswerCase{"no_at_first", {ui::IDNO}, 1, "verify finished，3errors", "verified100%"},
                      AnswerCase{"cancel_at_first", {ui::IDCANCEL}, 1, "verify finished，1errors", "verified0%"},
                      AnswerCase{"yes_then_cancel", {ui::IDYES, ui::IDCANCEL}, 2, "verify finished，2errors",
                                 "verified40%"},
                      AnswerCase{"yes_then_no", {ui::IDYES, ui::IDNO}, 2, "verify finished，3errors", "verified100%"}),
    [](const auto& info) { return std::string(info.param.name); });

// While a difference box waits for the user, pressing Verify again (button
// or F8) does not start another verify, now or later.
TEST_F(VerifyTest, AnotherVerifyWhileOneRunsDoesNothing) {
  // The caption must match exactly, trailing space included, for the gate to catch the difference
  // box. The scope is declared after the gate and so ends before it, which keeps the installed
  // prompter alive for as long as it is in use.
  GatedPrompter gate(prompter_, "error ");
  ui::PrompterScope scope(gate);
  prompter_.answerBox(ui::IDNO);
  Window().Click(IDC_VERIFY);
  ASSERT_TRUE(gate.WaitHeld());
  ASSERT_EQ(Dialog().m_verifying, 1);

  Window().Click(IDC_VERIFY);
  EXPECT_TRUE(Window().Key(ui::KEY_F8));
  gate.Release();
  ASSERT_TRUE(Window().WaitIdle());

  // One difference box and one summary prove that the extra click and key were dropped. Had either
  // been queued, a second verify would have added its own boxes before the window went idle.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kFirstDifference, "verify finished，3errors!    "}));
}

// The second read covers address 9000, so the differences there and at 19999 are never reached. A
// failed read also ends the command without the summary box, since a count would be incomplete.
TEST_F(VerifyTest, ReadFailureIsNotADifference) {
  SetFaults("read:2=fail");
  Run(IDC_VERIFY);

  EXPECT_EQ(Status(), "verify failed，take a look at device and chip capa...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 1);
  // The first block's difference was shown before the read failed.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFirstDifference});
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
}

// The first 131072 of 136072 bytes are compared, which is 96.3% and shows as 96.
TEST_F(BurnTest, VerifyOfAnOverlongImageComparesWhatFitsAndSaysSo) {
  const Bytes image = Pattern(k128K + 5000, 6);
  WriteChip(Head(image, k128K));
  StartWindow();
  OpenImage("a.bin", image);

  Run(IDC_VERIFY);

  EXPECT_EQ(Status(), "verify success，overflow didn't verify...");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"verify success，overflow didn't verify！   "});
  EXPECT_EQ(ProgressText(), "verified96%");
  EXPECT_EQ(Sounds(), std::vector<std::string>{kFinishSound});
}

TEST_F(BurnTest, VerifyDifferencesWithOverflowNameBoth) {
  Bytes image = Pattern(k128K + 5000, 6);
  Bytes chip = Head(image, k128K);
  chip[10] ^= 0x01;
  // The last address that exists on the chip, so the comparison must run right up to the capacity.
  // Flipping a bit guarantees a difference whatever the pattern holds there.
  chip[k128K - 1] ^= 0x80;
  WriteChip(chip);
  StartWindow();
  OpenImage("a.bin", image);
  prompter_.answerBox(ui::IDNO);

  Run(IDC_VERIFY);

  EXPECT_EQ(Status(), "verify finished，2 errors,overflow didn't verify...");
  EXPECT_EQ(BoxTexts().back(), "verify finished，2 errors,overflow didn't verify!    ");
}

// --- auto --------------------------------------------------------------------------

class AutoTest : public ChipTest {};

// The old content has no 0xFF byte, so finding 0xFF from byte 50000 to the end proves the erase
// ran before the burn. The status log is created after the image is opened, which keeps the
// opening text out of the expected list.
TEST_F(AutoTest, ErasesBurnsAndVerifiesInOneRun) {
  WriteChip(Pattern(k128K, 1));
  StartWindow();
  const Bytes image = Pattern(50000, 2);
  OpenImage("a.bin", image);
  StatusLog statuses(Model());

  Run(IDC_AUTO);

  Bytes expected = Erased(k128K);
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(Chip(), expected);
  EXPECT_EQ(statuses.Texts(), (std::vector<std::string>{"erasing...", "erase success...", "burn success...",
                                                        "verify success...", "auto success..."}));
  EXPECT_TRUE(Boxes().empty());
  // One finish sound closes the whole run, whereas Burn and Verify pressed separately play one
  // each.
  EXPECT_EQ(Sounds(), (std::vector<std::string>{kEraseSound, kFinishSound}));
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
  EXPECT_FALSE(AnyBusyFlag());
}

// A 1.8 V part (W25Q80EW) on a programmer that drives 3.3 V: one box before
// the erase names the adapter and the chip; Auto goes on after it.
TEST_F(AutoTest, ALowVoltageChipIsWarnedAboutOnceBeforeTheErase) {
  WriteChip(Pattern(1 << 20, 1));
  sim_.set(test::SimSetting::jedec, "EF6014");
  StartWindow();
  const Bytes image = Pattern(1 << 20, 2);
  OpenImage("a.bin", image);

  Run(IDC_AUTO);

  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "this chip runs on 1.8V!    \r\nthe programmer gives it 3.3V: put a 1.8V adapter between them   "
            "\r\nW25Q80EW  EF 60 14");
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(Status(), "auto success...");
  EXPECT_EQ(Chip(), image);
  sim_.unset(test::SimSetting::jedec);
}

// The size question is asked once for the run. The burn's overflow shows up as a status without
// its usual box, and the verify's overflow shows both. The final status is a plain success,
// although the two before it reported bytes left out.
TEST_F(AutoTest, OverlongImageShowsQuestionOverflowStatusAndVerifyBox) {
  WriteChip(Pattern(k2M, 1));
  StartWindow();
  const Bytes image = Pattern(k3M, 2);
  OpenImage("big.bin", image);
  prompter_.answerBox(ui::IDYES);
  StatusLog statuses(Model());

  Run(IDC_AUTO);

  EXPECT_EQ(Chip(), Head(image, k2M));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSizeQuestion, "verify success，overflow didn't verify！   "}));
  EXPECT_TRUE(statuses.Contains("burn success，overflow didn't burn..."));
  EXPECT_TRUE(statuses.Contains("verify success，overflow didn't verify..."));
  EXPECT_EQ(Status(), "auto success...");
  EXPECT_FALSE(StatusIsError());
  EXPECT_EQ(Sounds(), (std::vector<std::string>{kEraseSound, kFinishSound}));
}

struct AutoStepCase {
  const char* name;
  const char* faults;
  std::size_t imageSize;
  const char* status;
  int beeps;
  std::vector<std::string> boxes;
  // The erase sound in this list means the erase step completed and a later one failed.
  std::vector<std::string> sounds;
  bool chipErased;
};

class AutoStepTest : public ChipTest, public ::testing::WithParamInterface<AutoStepCase> {};

// The failing step's report is what the user sees; Auto adds nothing.
TEST_P(AutoStepTest, EndsAtTheFirstStepThatFails) {
  const AutoStepCase& c = GetParam();
  const Bytes chip = Pattern(k128K, 1);
  WriteChip(chip);
  StartWindow();
  OpenImage("a.bin", Pattern(c.imageSize, 2));
  SetFaults(c.faults);
  // Needed by the size question, where No must end the run before the erase.
  prompter_.answerBox(ui::IDNO);

  Run(IDC_AUTO);

  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(Beeps(), c.beeps);
  EXPECT_EQ(BoxTexts(), c.boxes);
  EXPECT_EQ(Sounds(), c.sounds);
  if (c.chipErased) {
    EXPECT_EQ(Chip(), Erased(k128K));
  } else if (c.sounds.empty()) {
    // With no erase sound the run ended before the chip was changed, so the old pattern must still
    // be there. After a completed erase the chip may be partly burned, and its content is not
    // compared.
    EXPECT_EQ(Chip(), chip);
  }
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
  EXPECT_FALSE(AnyBusyFlag());
  EXPECT_FALSE(ProgressShown());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AutoStepTest,
    ::testing::Values(AutoStepCase{"erase_fails", "erase:1=fail", 1000, kEraseFailed, 1, {kEraseFailedBox}, {},
                                   false},
                      // Asked before the erase: No leaves the chip and the status as they were.
                      AutoStepCase{"size_question_answered_no", "", k128K + 1, "Open success", 0, {kSizeQuestion}, {},
                                   false},
                      AutoStepCase{"burn_fails_at_block_2", "program:2=fail", 30000,
                                   "burn failed，take a look at device and chip capa...", 1, {}, {kEraseSound},
                                   false},
                      AutoStepCase{"verify_read_fails", "read:1=fail", 30000,
                                   "verify failed，take a look at device and chip capa...", 1, {}, {kEraseSound},
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
