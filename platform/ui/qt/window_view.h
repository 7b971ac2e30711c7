// One window model on the screen. Changes made on any thread are collected
// and applied on the GUI thread in one pass; what the user does is written
// back into the model and posted to the owner as UI_* messages. The pass
// lives in window_view.cpp, the controls in view_widgets.cpp, the menu bar
// in view_menu.cpp, keys, wheel and focus in view_input.cpp.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/qt/input_poster.h"
#include "platform/ui/window_model.h"

class QAction;
class QMenu;

namespace brevix::ui::qt {

class WindowView : public QMainWindow {
  Q_OBJECT

 public:
  explicit WindowView(WindowModel& model, QWidget* parent = nullptr);
  ~WindowView() override;

  WindowModel& model() const { return model_; }
  // The next close is the owner's own and goes through.
  void allowClose() { closeAllowed_ = true; }
  // Lets go of the model for good: after this the view never touches it, so
  // the model may go while the view waits for its deferred deletion.
  void detach();
  // The widget that shows control `id`, or null.
  QWidget* controlWidget(int id) const;
  QWidget* clientArea() const { return client_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void collect(const std::vector<Change>& changes);  // any thread
  void applyPending();                                // GUI thread
  void apply(const Change& change);

  void syncWindow();
  void syncSize(const WindowInfo& info);
  void clientResized();
  void rebuildControls();
  QWidget* createWidget(const Control& control);
  void syncControl(int id);
  void syncWidget(QWidget* widget, const Control& control);
  void syncMenu();
  void syncFocus();

  void clicked(int id);
  bool keyDown(QObject* watched, QEvent* event);
  void offerWheel(QObject* watched, QEvent* event);
  void focusMoved(QWidget* now);
  int idOf(const QObject* widget) const;

  WindowModel& model_;
  InputPoster poster_;
  WindowModel::ObserverToken token_ = 0;
  QWidget* client_ = nullptr;
  std::map<int, QWidget*> widgets_;      // addressable controls
  std::map<const QObject*, int> ids_;    // and back
  std::vector<QWidget*> ownedWidgets_;   // every control widget, in model order
  std::map<int, QAction*> actions_;      // menu items by command id
  Menu shownMenu_;
  bool closeAllowed_ = false;
  bool detached_ = false;
  bool syncing_ = false;  // widget signals raised by our own updates are not input

  std::mutex pendingMutex_;
  std::vector<Change> pending_;
  bool applyQueued_ = false;
};

}  // namespace brevix::ui::qt
