#include "platform/ui/window_host.h"

#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"

namespace brevix::ui {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WindowHandle;
using platform::WPARAM;

// A dialog whose owner ends it on IDOK, as the tool dialogs' OK buttons do.
class HeadlessModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = platform::createWindow([this](WindowHandle, std::uint32_t message, WPARAM w, LPARAM) -> LRESULT {
      if (message == UI_COMMAND) {
        commands.push_back(static_cast<int>(w));
        if (w == IDOK) host.endModal(dialog, 7);
      }
      return 0;
    });
    dialog.setOwner(owner);
  }
  void TearDown() override {
    platform::destroyWindow(owner);
    platform::dispatchPending();
  }

  HeadlessHost host;
  WindowModel dialog;
  WindowHandle owner = nullptr;
  std::vector<int> commands;
};

TEST_F(HeadlessModalTest, RunsThePostedInputUntilTheOwnerEndsTheDialog) {
  platform::postMessage(owner, UI_COMMAND, 1036, COMMAND_FROM_CONTROL);
  platform::postMessage(owner, UI_COMMAND, IDOK, COMMAND_FROM_CONTROL);
  EXPECT_EQ(host.runModal(dialog), 7);
  EXPECT_EQ(commands, (std::vector<int>{1036, IDOK}));
  EXPECT_FALSE(dialog.window().visible);
}

TEST_F(HeadlessModalTest, ADialogEndedBeforeItsRunStartsIsNotEndedAgain) {
  // A second run of the same model answers for itself.
  platform::postMessage(owner, UI_COMMAND, IDOK, COMMAND_FROM_CONTROL);
  EXPECT_EQ(host.runModal(dialog), 7);
  EXPECT_EQ(host.runModal(dialog), IDCANCEL);
}

TEST_F(HeadlessModalTest, WithNoInputLeftTheDialogIsCancelled) {
  platform::postMessage(owner, UI_COMMAND, 1036, COMMAND_FROM_CONTROL);
  EXPECT_EQ(host.runModal(dialog), IDCANCEL);
  EXPECT_EQ(commands, (std::vector<int>{1036}));
}

TEST(HeadlessHost, ShowsAWindowOnceAndHidesItOnClose) {
  HeadlessHost host;
  WindowModel model;
  EXPECT_TRUE(host.showWindow(model));
  EXPECT_TRUE(model.window().visible);
  EXPECT_FALSE(host.showWindow(model));
  host.closeWindow(model);
  EXPECT_FALSE(model.window().visible);
  EXPECT_EQ(&windowHost(), &windowHost());
  setWindowHost(&host);
  EXPECT_EQ(&windowHost(), &host);
  setWindowHost(nullptr);
  EXPECT_NE(&windowHost(), &host);
}

}  // namespace
}  // namespace brevix::ui
