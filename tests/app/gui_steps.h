// What the real-window tests share: steps that each wait for a condition
// and then act, run from a timer on the GUI thread (so they also run inside
// the nested loops of boxes and dialogs), and finding what is shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brevix::app::testing {

inline constexpr auto kGuiStepTimeout = std::chrono::seconds(20);

class GuiSteps {
 public:
  void Add(std::string what, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
  }
  // `abort` ends the run when a step does not come true in time.
  void Start(std::function<void()> abort) {
    abort_ = std::move(abort);
    deadline_ = std::chrono::steady_clock::now() + kGuiStepTimeout;
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(20);
  }
  const std::string& Failed() const { return failed_; }
  // Steps that came true so far.
  std::size_t Done() const { return next_; }

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Tick() {
    if (next_ == steps_.size()) return;
    Step& step = steps_[next_];
    if (step.ready()) {
      ++next_;
      deadline_ = std::chrono::steady_clock::now() + kGuiStepTimeout;
      step.act();
    } else if (std::chrono::steady_clock::now() > deadline_) {
      failed_ = step.what;
      next_ = steps_.size();
      abort_();
    }
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::function<void()> abort_;
  std::string failed_;
  QTimer timer_;
};

template <typename Widget>
Widget* ShownTopLevel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<Widget*>(widget); found != nullptr && found->isVisible()) return found;
  }
  return nullptr;
}

// A key event at the focus widget (else `fallback`), auto-repeated or not.
inline void SendKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool autoRepeat = false) {
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : fallback;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
  QApplication::sendEvent(target, &release);
}

#ifdef BREVIX_SCREENSHOT_DIR
// Where a test's screenshot goes: the build folder's screenshots/app.
inline std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(BREVIX_SCREENSHOT_DIR);
  return std::string(BREVIX_SCREENSHOT_DIR) + "/" + name;
}
#endif

// Pressed from a fresh timer event: a key that opens a dialog runs its
// nested loop there, and the steps' own timer keeps ticking.
inline void PressLater(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTimer::singleShot(0, qApp, [key, modifiers] {
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : ShownTopLevel<QMainWindow>();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  });
}

// The whole path put into the file dialog's name field at once, then
// Return: selectFile() and typing key by key both race with the dialog's
// folder model, which loads in the background and completes or navigates
// as the text changes.
inline void ChooseFile(const std::string& path) {
  QFileDialog* dialog = ShownTopLevel<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setCompleter(nullptr);
  name->setText(QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
}

// Whether the file dialog has gone; while it stays (the folder model took
// the text back), the path goes in again.
inline bool Chosen(const std::string& path) {
  if (ShownTopLevel<QFileDialog>() == nullptr) return true;
  ChooseFile(path);
  return false;
}

}  // namespace brevix::app::testing
