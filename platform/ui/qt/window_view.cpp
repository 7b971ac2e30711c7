// The view's life and its model-to-screen pass: changes made on any thread
// are collected and applied on the GUI thread in one go.
#include "platform/ui/qt/window_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>

#include <set>

#include "platform/ui/input_messages.h"
#include "platform/ui/qt/grid_widget.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/view_palette.h"

namespace brevix::ui::qt {

namespace {

// CustomizeWindowHint turns off Qt's default title bar buttons, leaving just those named here.
// syncWindow adds the minimize button when the model asks for it.
constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The client area asks for the model's size, so that a resizable window
// opens at it, as a fixed one does.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(QWidget* parent) : QWidget(parent) {}
  void setWanted(QSize size) {
    if (wanted_ == size) return;
    wanted_ = size;
    updateGeometry();
  }
  QSize sizeHint() const override { return wanted_; }

 private:
  QSize wanted_;
};

}  // namespace

WindowView::WindowView(WindowModel& model, QWidget* parent)
    : QMainWindow(parent, kFixedDialogFlags), model_(model), poster_(model) {
  setPalette(schemePalette());
  client_ = new ClientArea(this);
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);
  token_ = model_.addObserver([this](const WindowModel&, const std::vector<Change>& changes) { collect(changes); });
  syncWindow();
  rebuildControls();
  syncMenu();
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

WindowView::~WindowView() { detach(); }

void WindowView::detach() {
  if (detached_) return;
  // Set first, so an applyPending still waiting in the event queue returns without touching the
  // model.
  detached_ = true;
  qApp->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
  hide();
  // pendingMutex_ must not be held here: the notification being waited for may itself need it in
  // collect.
  model_.removeObserver(token_);  // waits for a notification in progress
}

QWidget* WindowView::controlWidget(int id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second;
}

// --- model to screen -----------------------------------------------------------------

void WindowView::collect(const std::vector<Change>& changes) {
  std::lock_guard lock(pendingMutex_);
  pending_.insert(pending_.end(), changes.begin(), changes.end());
  // A pass already queued will take these changes along, so a burst of them costs one trip through
  // the event loop.
  if (applyQueued_) return;
  applyQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { applyPending(); }, Qt::QueuedConnection);
}

void WindowView::applyPending() {
  if (detached_) return;
  std::vector<Change> changes;
  {
    // List and flag change under one lock: a change arriving after the swap finds the flag false
    // and queues a new pass. The lock is released before the slow widget work.
    std::lock_guard lock(pendingMutex_);
    changes.swap(pending_);
    applyQueued_ = false;
  }
  const bool structural = std::any_of(changes.begin(), changes.end(), [](const Change& c) {
    return c.kind == ChangeKind::ControlAdded || c.kind == ChangeKind::ControlRemoved;
  });
  syncing_ = true;
  if (structural) rebuildControls();
  std::set<std::pair<int, int>> done;  // (kind, id) already brought up to date
  for (const Change& change : changes) {
    // Each of these carries its own cells, so none may be dropped as a repeat.
    if (change.kind == ChangeKind::GridCells) {
      apply(change);
      continue;
    }
    // The rebuild has just synced every control from the current model.
    if (structural && change.kind == ChangeKind::Control) continue;
    // Syncing reads the model's present state, not the change, so five changes to control 7 need
    // one sync.
    if (!done.insert({static_cast<int>(change.kind), change.id}).second) continue;
    apply(change);
  }
  syncing_ = false;
}

void WindowView::apply(const Change& change) {
  // Null when the control is gone or is not a grid; the grid changes below are then ignored.
  auto* grid = qobject_cast<GridWidget*>(controlWidget(change.id));
  switch (change.kind) {
    case ChangeKind::Window: syncWindow(); break;
    case ChangeKind::ControlAdded:
    case ChangeKind::ControlRemoved: break;
    case ChangeKind::Control: syncControl(change.id); break;
    case ChangeKind::Menu: syncMenu(); break;
    case ChangeKind::GridCells:
      if (grid) grid->reloadCells(change.cells);
      break;
    case ChangeKind::GridLayout:
      if (grid) grid->reloadLayout();
      break;
    case ChangeKind::GridFocus:
      if (grid) grid->reloadFocus();
      break;
    case ChangeKind::Focus: syncFocus(); break;
  }
}

void WindowView::syncWindow() {
  const WindowInfo info = model_.window();
  setWindowTitle(toQString(info.caption));
  // Changing flags re-creates a shown window: only when they differ.
  if (windowFlags().testFlag(Qt::WindowMinimizeButtonHint) != info.minimizeBox) {
    setWindowFlag(Qt::WindowMinimizeButtonHint, info.minimizeBox);
  }
  if (windowFlags().testFlag(Qt::WindowMaximizeButtonHint) != info.resizable) {
    setWindowFlag(Qt::WindowMaximizeButtonHint, info.resizable);
  }
  const QPixmap icon = imagePixmap(info.iconId);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));
  syncSize(info);
  client_->setFont(toQFont(info.font));
}

// A fixed window is the model's size; a resizable one at least its minimum,
// and the model's size when the owner set one the screen does not show yet.
void WindowView::syncSize(const WindowInfo& info) {
  const QSize wanted(info.clientWidth, info.clientHeight);
  static_cast<ClientArea*>(client_)->setWanted(wanted);
  if (!info.resizable) {
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    client_->setFixedSize(wanted);
    return;
  }
  layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  client_->setMinimumSize(info.minClientWidth, info.minClientHeight);
  client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (isVisible() && client_->size() != wanted && !isMaximized() && !isFullScreen()) {
    resize(size() + (wanted - client_->size()));
  }
  // Labels have no id of their own: every control takes its place again.
  const std::vector<Control> controls = model_.controls();
  if (controls.size() != ownedWidgets_.size()) return;
  for (std::size_t i = 0; i < controls.size(); ++i) ownedWidgets_[i]->setGeometry(toQRect(controls[i].rect));
}

// The user's new size goes into the model, whose controls follow it, and to
// the owner, who fits its contents to it.
void WindowView::clientResized() {
  const WindowInfo info = model_.window();
  if (detached_ || !info.resizable) return;
  const QSize now = client_->size();
  if (now == QSize(info.clientWidth, info.clientHeight)) return;
  model_.setClientSize(now.width(), now.height());
  poster_.post(UI_SIZE, 0, packSize(now.width(), now.height()));
}

void WindowView::rebuildControls() {
  // Deletes by ownedWidgets_, since widgets_ leaves out the kStaticId controls. ids_ must be
  // emptied too, as a new widget may get the address of a deleted one.
  for (QWidget* w : ownedWidgets_) delete w;
  ownedWidgets_.clear();
  widgets_.clear();
  ids_.clear();
  // Creation order is stacking order: later controls lie on top.
  for (const Control& c : model_.controls()) {
    QWidget* w = createWidget(c);
    ownedWidgets_.push_back(w);
    ids_[w] = c.id;
    if (c.id != kStaticId) widgets_[c.id] = w;
    const bool wasSyncing = std::exchange(syncing_, true);
    syncWidget(w, c);
    syncing_ = wasSyncing;
  }
  // Deleting the focused widget lost the keyboard focus, so it is set again from the model.
  syncFocus();
}

void WindowView::syncFocus() {
  QWidget* w = controlWidget(model_.focus());
  // isVisible is false until the window itself is shown, so the call during construction changes
  // nothing.
  if (w && w->isVisible() && w->isEnabled() && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

void WindowView::closeEvent(QCloseEvent* event) {
  if (closeAllowed_ || detached_) {
    event->accept();
    return;
  }
  // A close by the user is only a request: the window stays, and the owner decides on UI_CLOSE.
  event->ignore();
  poster_.post(UI_CLOSE, 0, 0);
}

}  // namespace brevix::ui::qt
