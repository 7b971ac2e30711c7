#include "platform/ui/prompter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/console_prompter.h"
#include "platform/ui/scripted_prompter.h"

namespace brevix::ui {
namespace {

struct StyleCase {
  unsigned style;
  int first;
};

TEST(FirstButton, IsTheLeftmostButtonOfEachStyleWhateverTheIcon) {
  const std::vector<StyleCase> cases = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONEXCLAMATION, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNOCANCEL | MB_ICONHAND, IDYES},
      {MB_ICONINFORMATION, IDOK},
  };
  for (const StyleCase& c : cases) {
    EXPECT_EQ(firstButton(c.style), c.first) << "style 0x" << std::hex << c.style;
  }
}

TEST(ConsolePrompter, WritesOneLinePerBoxAndAnswersTheFirstButton) {
  ConsolePrompter console;
  struct Case {
    MessageBoxRequest box;
    const char* line;
    int answer;
  };
  const std::vector<Case> cases = {
      {{nullptr, "edit can't be empty！", "Warning", MB_OK | MB_ICONEXCLAMATION}, "Warning: edit can't be empty！\n", IDOK},
      {{nullptr, "system file！    ", "Warning", MB_OK}, "Warning: system file！    \n", IDOK},
      {{nullptr, "程序已经运行", "提示", MB_YESNO}, "提示: 程序已经运行\n", IDYES},
      {{nullptr, "Not enough memory!!\nPlease close some unnecessary application.", "Error", MB_OKCANCEL},
       "Error: Not enough memory!! Please close some unnecessary application.\n", IDOK},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int answer = console.messageBox(c.box);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(ConsolePrompter, CancelsFileDialogsAndStaysSilentForSounds) {
  ConsolePrompter console;
  FileDialogRequest open;
  open.filter = "*.bin;*.rom files(*.bin;*.rom)|*.bin;*.rom|All files(*.*)|*.*||";
  testing::internal::CaptureStderr();
  EXPECT_EQ(console.fileDialog(open), std::nullopt);
  console.beep(MB_ICONEXCLAMATION);
  console.playSound("sound/finishsound.wav");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Prompter, TheConsolePrompterIsInForceUntilAHostRegistersOne) {
  EXPECT_EQ(registeredPrompter(), nullptr);
  Prompter& console = prompter();
  ScriptedPrompter scripted;
  {
    PrompterScope scope(scripted);
    EXPECT_EQ(&prompter(), &scripted);
    EXPECT_EQ(prompter().messageBox({nullptr, "x", "y", MB_YESNO}), IDYES);
  }
  EXPECT_EQ(&prompter(), &console);
  EXPECT_EQ(scripted.boxes().size(), 1u);
  setPrompter(&scripted);
  setPrompter(nullptr);
  EXPECT_EQ(&prompter(), &console);
}

TEST(ScriptedPrompter, AnswersFromItsQueuesThenWithDefaults) {
  ScriptedPrompter p;
  p.answerBox(IDNO);
  p.answerFile("/tmp/a.bin");
  p.cancelFile();
  EXPECT_EQ(p.pendingAnswers(), 3u);
  EXPECT_EQ(p.messageBox({nullptr, "Save?", "提示", MB_YESNOCANCEL}), IDNO);
  EXPECT_EQ(p.messageBox({nullptr, "Again?", "提示", MB_YESNOCANCEL}), IDYES);
  EXPECT_EQ(p.fileDialog({}), std::optional<std::string>("/tmp/a.bin"));
  EXPECT_EQ(p.fileDialog({}), std::nullopt);
  EXPECT_EQ(p.fileDialog({}), std::nullopt) << "an empty queue cancels";
  EXPECT_EQ(p.pendingAnswers(), 0u);
}

TEST(ScriptedPrompter, RecordsEveryPromptInOrder) {
  ScriptedPrompter p;
  FileDialogRequest save;
  save.save = true;
  save.defaultExtension = "*.bin";
  p.messageBox({nullptr, "File is too large！", "Warning", MB_OK | MB_ICONWARNING});
  p.fileDialog(save);
  p.beep(MB_ICONEXCLAMATION);
  p.playSound("sound/del.wav");
  p.setShellOpenResult(false);
  EXPECT_FALSE(p.shellOpen("log.txt"));

  const auto prompts = p.prompts();
  ASSERT_EQ(prompts.size(), 5u);
  EXPECT_EQ(prompts[0].kind, ScriptedPrompter::Kind::MessageBox);
  EXPECT_EQ(prompts[0].box.text, "File is too large！");
  EXPECT_EQ(prompts[0].box.style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(prompts[0].answer, IDOK);
  EXPECT_EQ(prompts[1].kind, ScriptedPrompter::Kind::FileDialog);
  EXPECT_TRUE(prompts[1].dialog.save);
  EXPECT_EQ(prompts[1].dialog.defaultExtension, "*.bin");
  EXPECT_EQ(prompts[2].kind, ScriptedPrompter::Kind::Beep);
  EXPECT_EQ(prompts[2].beepType, MB_ICONEXCLAMATION);
  EXPECT_EQ(prompts[3].path, "sound/del.wav");
  EXPECT_EQ(prompts[4].kind, ScriptedPrompter::Kind::ShellOpen);
  EXPECT_EQ(p.last()->path, "log.txt");
  p.clear();
  EXPECT_TRUE(p.prompts().empty());
  EXPECT_EQ(p.last(), std::nullopt);
}

// The worker thread asks while the GUI thread asks too.
TEST(ScriptedPrompter, IsSafeFromSeveralThreads) {
  ScriptedPrompter p;
  constexpr int kEach = 500;
  for (int i = 0; i < kEach; ++i) p.answerBox(IDNO);
  std::vector<std::thread> threads;
  std::atomic<int> no{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach / 2; ++i) {
        if (p.messageBox({nullptr, "t", "c", MB_YESNO}) == IDNO) ++no;
        p.playSound("s.wav");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(no.load(), kEach) << "each queued answer is used exactly once";
  EXPECT_EQ(p.boxes().size(), 2u * kEach);
  EXPECT_EQ(p.prompts().size(), 4u * kEach);
}

}  // namespace
}  // namespace brevix::ui
