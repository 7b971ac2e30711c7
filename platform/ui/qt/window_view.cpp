#include "platform/ui/qt/window_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <set>

#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"
#include "platform/ui/prompter.h"
#include "platform/ui/qt/grid_widget.h"
#include "platform/ui/qt/icon_button.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/text_progress.h"

namespace brevix::ui::qt {

namespace {

using platform::WPARAM;

constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

unsigned keyCode(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return KEY_F1 + static_cast<unsigned>(qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return KEY_A + static_cast<unsigned>(qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return KEY_0 + static_cast<unsigned>(qtKey - Qt::Key_0);
  switch (qtKey) {
    case Qt::Key_Backspace: return KEY_BACKSPACE;
    case Qt::Key_Tab: return KEY_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KEY_ENTER;
    case Qt::Key_Shift: return KEY_SHIFT;
    case Qt::Key_Control: return KEY_CONTROL;
    case Qt::Key_Alt: return KEY_ALT;
    case Qt::Key_Escape: return KEY_ESCAPE;
    case Qt::Key_Space: return KEY_SPACE;
    case Qt::Key_PageUp: return KEY_PAGE_UP;
    case Qt::Key_PageDown: return KEY_PAGE_DOWN;
    case Qt::Key_End: return KEY_END;
    case Qt::Key_Home: return KEY_HOME;
    case Qt::Key_Left: return KEY_LEFT;
    case Qt::Key_Up: return KEY_UP;
    case Qt::Key_Right: return KEY_RIGHT;
    case Qt::Key_Down: return KEY_DOWN;
    case Qt::Key_Insert: return KEY_INSERT;
    case Qt::Key_Delete: return KEY_DELETE;
    default: return 0;
  }
}

unsigned modifierBits(Qt::KeyboardModifiers m) {
  unsigned bits = 0;
  if (m & Qt::ShiftModifier) bits |= MOD_SHIFT;
  if (m & Qt::ControlModifier) bits |= MOD_CONTROL;
  if (m & Qt::AltModifier) bits |= MOD_ALT;
  return bits;
}

unsigned scrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SCROLL_LINE_UP;
    case QAbstractSlider::SliderSingleStepAdd: return SCROLL_LINE_DOWN;
    case QAbstractSlider::SliderPageStepSub: return SCROLL_PAGE_UP;
    case QAbstractSlider::SliderPageStepAdd: return SCROLL_PAGE_DOWN;
    case QAbstractSlider::SliderToMinimum: return SCROLL_TOP;
    case QAbstractSlider::SliderToMaximum: return SCROLL_BOTTOM;
    case QAbstractSlider::SliderMove: return SCROLL_THUMB_TRACK;
    default: return SCROLL_END;
  }
}

Qt::Alignment alignmentOf(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Same ids, texts and nesting: the menu can be updated in place.
bool sameShape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].separator != b[i].separator ||
        !sameShape(a[i].items, b[i].items)) {
      return false;
    }
  }
  return true;
}

void applyMenuState(QAction* action, const MenuItem& item) {
  action->setEnabled(item.choosable());
  // Only a checked item shows a mark, as on the desktop the program comes from.
  action->setCheckable(item.checked);
  action->setChecked(item.checked);
  const int bitmap = item.checked ? item.bitmapChecked : item.bitmapUnchecked;
  const QPixmap pixmap = imagePixmap(bitmap);
  action->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
}

Selection selectionOf(const QLineEdit* edit) {
  if (!edit->hasSelectedText()) return Selection{edit->cursorPosition(), edit->cursorPosition()};
  return Selection{edit->selectionStart(), edit->selectionEnd()};
}

QPalette paletteFor(const QWidget* widget, const Control& c) {
  QPalette palette = widget->parentWidget() ? widget->parentWidget()->palette() : QPalette();
  if (c.textColor) {
    const QColor text = toQColor(*c.textColor);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
  }
  if (c.backgroundColor) {
    const QColor back = toQColor(*c.backgroundColor);
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::Button, back);
  }
  return palette;
}

QPalette schemePalette() {
  QPalette p;
  auto set = [&p](QPalette::ColorRole role, SystemColor which) { p.setColor(role, toQColor(systemColor(which))); };
  set(QPalette::Window, SystemColor::ButtonFace);
  set(QPalette::Button, SystemColor::ButtonFace);
  set(QPalette::WindowText, SystemColor::WindowText);
  set(QPalette::ButtonText, SystemColor::ButtonText);
  set(QPalette::Base, SystemColor::Window);
  set(QPalette::Text, SystemColor::WindowText);
  set(QPalette::Highlight, SystemColor::Highlight);
  set(QPalette::HighlightedText, SystemColor::HighlightText);
  set(QPalette::Light, SystemColor::ButtonHighlight);
  set(QPalette::Midlight, SystemColor::Light3D);
  set(QPalette::Mid, SystemColor::ButtonShadow);
  set(QPalette::Dark, SystemColor::ButtonShadow);
  set(QPalette::Shadow, SystemColor::DarkShadow3D);
  p.setColor(QPalette::Disabled, QPalette::WindowText, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::Disabled, QPalette::Text, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  p.setColor(QPalette::ToolTipText, QColor(0, 0, 0));
  return p;
}

}  // namespace

WindowView::WindowView(WindowModel& model, QWidget* parent)
    : QMainWindow(parent, kFixedDialogFlags), model_(model), poster_(model) {
  setPalette(schemePalette());
  client_ = new QWidget(this);
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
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
  detached_ = true;
  qApp->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
  hide();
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
  if (applyQueued_) return;
  applyQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { applyPending(); }, Qt::QueuedConnection);
}

void WindowView::applyPending() {
  if (detached_) return;
  std::vector<Change> changes;
  {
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
    if (change.kind == ChangeKind::GridCells) {
      apply(change);
      continue;
    }
    if (structural && change.kind == ChangeKind::Control) continue;
    if (!done.insert({static_cast<int>(change.kind), change.id}).second) continue;
    apply(change);
  }
  syncing_ = false;
}

void WindowView::apply(const Change& change) {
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
  const QPixmap icon = imagePixmap(info.iconId);
  if (!icon.isNull()) setWindowIcon(QIcon(icon));
  client_->setFixedSize(info.clientWidth, info.clientHeight);
  client_->setFont(toQFont(info.font));
}

void WindowView::rebuildControls() {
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
  syncFocus();
}

QWidget* WindowView::createWidget(const Control& c) {
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::Button: {
      auto* b = new QPushButton(client_);
      connect(b, &QPushButton::clicked, this, [this, id] { clicked(id); });
      return b;
    }
    case ControlKind::CheckBox: {
      auto* b = new QCheckBox(client_);
      connect(b, &QCheckBox::clicked, this, [this, id, b] {
        model_.setChecked(id, b->isChecked());
        clicked(id);
      });
      return b;
    }
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(client_);
      b->setAutoExclusive(false);  // the model keeps the groups
      connect(b, &QRadioButton::clicked, this, [this, id] {
        model_.setChecked(id, true);
        clicked(id);
      });
      return b;
    }
    case ControlKind::GroupBox: return new QGroupBox(client_);
    case ControlKind::Edit: {
      auto* e = new QLineEdit(client_);
      connect(e, &QLineEdit::textEdited, this, [this, id, e](const QString& typed) {
        const std::optional<Control> c = model_.control(id);
        if (!c) return;
        if (c->upperCase && typed != typed.toUpper()) {
          const int cursor = e->cursorPosition();
          e->setText(typed.toUpper());
          e->setCursorPosition(cursor);
        }
        const Selection s = selectionOf(e);
        model_.userEdit(id, e->text().toStdString(), s);
        poster_.post(UI_EDIT_CHANGE, static_cast<WPARAM>(id), packSelection(s.start, s.end));
      });
      auto noteSelection = [this, id, e] {
        if (!syncing_) model_.setSelection(id, selectionOf(e));
      };
      connect(e, &QLineEdit::cursorPositionChanged, this, noteSelection);
      connect(e, &QLineEdit::selectionChanged, this, noteSelection);
      return e;
    }
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(client_);
      connect(box, &QComboBox::activated, this, [this, id](int index) {
        model_.setCurrentItem(id, index);
        poster_.post(UI_SELECTION_CHANGE, static_cast<WPARAM>(id), index);
      });
      return box;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(client_);
      connect(list, &QListWidget::currentRowChanged, this, [this, id](int row) {
        if (syncing_) return;
        model_.setCurrentItem(id, row);
        poster_.post(UI_SELECTION_CHANGE, static_cast<WPARAM>(id), row);
      });
      return list;
    }
    case ControlKind::ProgressBar: return new TextProgress(client_);
    case ControlKind::ScrollBar: {
      auto* bar = new QScrollBar(Qt::Vertical, client_);
      bar->setFocusPolicy(Qt::ClickFocus);
      connect(bar, &QScrollBar::actionTriggered, this, [this, id, bar](int action) {
        const unsigned code = scrollCodeOf(action);
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(code, bar->sliderPosition()));
        // The owner moves the thumb; only a drag follows the mouse meanwhile.
        if (code != SCROLL_THUMB_TRACK) {
          if (const auto r = model_.range(id)) bar->setSliderPosition(r->position);
        }
      });
      connect(bar, &QScrollBar::sliderReleased, this, [this, id, bar] {
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(SCROLL_THUMB_POSITION, bar->sliderPosition()));
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(SCROLL_END, bar->sliderPosition()));
        syncControl(id);
      });
      return bar;
    }
    case ControlKind::Grid: return new GridWidget(poster_, id, client_);
    case ControlKind::IconButton: {
      auto* b = new IconButton(client_);
      connect(b, &IconButton::clicked, this, [this, id] {
        const std::optional<Control> c = model_.control(id);
        if (c && c->look.checkStyle) model_.setChecked(id, !c->checked);
        clicked(id);
      });
      return b;
    }
    case ControlKind::Hyperlink: {
      auto* link = new QLabel(client_);
      link->setTextFormat(Qt::RichText);
      link->setCursor(Qt::PointingHandCursor);
      connect(link, &QLabel::linkActivated, this, [this, id] { clicked(id); });
      return link;
    }
    case ControlKind::StaticText: break;
  }
  auto* label = new QLabel(client_);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void WindowView::syncControl(int id) {
  QWidget* w = controlWidget(id);
  const std::optional<Control> c = model_.control(id);
  if (!w || !c) return;
  const bool wasSyncing = std::exchange(syncing_, true);
  syncWidget(w, *c);
  syncing_ = wasSyncing;
}

void WindowView::syncWidget(QWidget* w, const Control& c) {
  w->setGeometry(toQRect(c.rect));
  w->setEnabled(c.enabled);
  w->setToolTip(toQString(c.tooltip));
  w->setFont(c.font ? toQFont(*c.font) : QFont());  // an empty font inherits the window's
  w->setPalette(paletteFor(w, c));
  const QString text = toQString(c.text);
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && c.kind != ControlKind::IconButton) {
    b->setText(text);
    b->setChecked(c.checked);
  }
  if (auto* b = qobject_cast<QCheckBox*>(w)) b->setCheckable(true), b->setChecked(c.checked);
  if (auto* b = qobject_cast<QRadioButton*>(w)) b->setCheckable(true), b->setChecked(c.checked);
  if (auto* b = qobject_cast<IconButton*>(w)) b->setState(c);
  if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (c.kind == ControlKind::Hyperlink) {
      label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(toQString(c.linkTarget).toHtmlEscaped(), text.toHtmlEscaped()));
    } else {
      label->setText(text);
    }
    label->setAlignment(alignmentOf(c.align));
    label->setAutoFillBackground(c.backgroundColor.has_value());
    label->setFrameStyle(c.border ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setMaxLength(c.textLimit > 0 ? c.textLimit : 32767);
    e->setReadOnly(c.readOnly);
    e->setFrame(c.border);
    e->setAlignment(alignmentOf(c.align));
    if (e->text() != text) e->setText(text);
    if (selectionOf(e) != c.selection) {
      if (c.selection.start == c.selection.end) {
        e->setCursorPosition(c.selection.end);
      } else {
        e->setSelection(c.selection.start, c.selection.end - c.selection.start);
      }
    }
  }
  if (auto* box = qobject_cast<QComboBox*>(w)) {
    QStringList items;
    for (const std::string& item : c.items) items << toQString(item);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    if (shown != items) {
      box->clear();
      box->addItems(items);
    }
    box->setCurrentIndex(c.currentItem);
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    QStringList items;
    for (const std::string& item : c.items) items << toQString(item);
    if (list->count() != items.size()) {
      list->clear();
      list->addItems(items);
    }
    list->setCurrentRow(c.currentItem);
  }
  if (auto* progress = qobject_cast<TextProgress*>(w)) progress->setState(c);
  if (auto* bar = qobject_cast<QScrollBar*>(w)) {
    bar->setRange(c.range.min, std::max(c.range.min, c.range.max - std::max(c.range.page - 1, 0)));
    bar->setPageStep(std::max(c.range.page, 1));
    bar->setSingleStep(1);
    if (!bar->isSliderDown()) bar->setValue(c.range.position);
  }
  if (auto* grid = qobject_cast<GridWidget*>(w)) {
    grid->setAcceptsDrops(c.acceptsDrops);
    grid->reloadLayout();
  }
  w->setVisible(c.visible);
}

void WindowView::syncMenu() {
  const Menu menu = model_.menu();
  if (menu.popups.empty() && shownMenu_.popups.empty()) return;
  if (!sameShape(menu.popups, shownMenu_.popups)) {
    menuBar()->clear();
    actions_.clear();
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* into, const std::vector<MenuItem>& items) {
      for (const MenuItem& item : items) {
        if (item.separator) {
          into->addSeparator();
        } else if (!item.items.empty()) {
          fill(into->addMenu(toQString(item.text)), item.items);
        } else {
          QAction* action = into->addAction(toQString(item.text));
          const int id = item.id;
          connect(action, &QAction::triggered, this, [this, id, action] {
            if (const auto current = model_.menuItem(id)) applyMenuState(action, *current);  // undo Qt's own toggle
            poster_.post(UI_COMMAND, static_cast<WPARAM>(id), COMMAND_FROM_MENU);
          });
          actions_[id] = action;
        }
      }
    };
    for (const MenuItem& popup : menu.popups) fill(menuBar()->addMenu(toQString(popup.text)), popup.items);
  }
  shownMenu_ = menu;
  std::function<void(const std::vector<MenuItem>&)> update = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      update(item.items);
      auto it = actions_.find(item.id);
      if (it != actions_.end() && item.items.empty() && !item.separator) applyMenuState(it->second, item);
    }
  };
  update(menu.popups);
  menuBar()->setVisible(!menu.popups.empty());
}

void WindowView::syncFocus() {
  QWidget* w = controlWidget(model_.focus());
  if (w && w->isVisible() && w->isEnabled() && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

// --- screen to owner -----------------------------------------------------------------

void WindowView::clicked(int id) {
  if (detached_) return;
  const std::optional<Control> c = model_.control(id);
  if (c && !c->clickSound.empty()) prompter().playSound(c->clickSound);
  poster_.post(UI_COMMAND, static_cast<WPARAM>(id), COMMAND_FROM_CONTROL);
}

int WindowView::idOf(const QObject* widget) const {
  for (const QObject* o = widget; o && o != client_; o = o->parent()) {
    auto it = ids_.find(o);
    if (it != ids_.end()) return it->second;
  }
  return 0;
}

void WindowView::focusMoved(QWidget* now) {
  if (!now || now->window() != this || syncing_) return;
  const int id = idOf(now);
  if (id != 0 && id != kStaticId) model_.setFocus(id);
}

bool WindowView::keyDown(QObject* watched, QEvent* event) {
  // A key travels up the parents; it is offered to the owner once, at the
  // widget that receives it first.
  QWidget* first = QApplication::focusWidget();
  if (!first) first = this;
  if (watched != first || first->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const unsigned code = keyCode(key->key());
  if (code == 0) return false;
  const platform::LPARAM bits = static_cast<platform::LPARAM>(modifierBits(key->modifiers())) |
                                (key->isAutoRepeat() ? KEY_REPEAT_BIT : 0);
  if (poster_.send(UI_KEY_DOWN, code, bits) != 0) return true;
  if (!model_.window().dialogKeys) return false;
  if (code == KEY_ESCAPE) {
    poster_.post(UI_COMMAND, IDCANCEL, COMMAND_FROM_DIALOG_KEY);
    return true;
  }
  if (code == KEY_ENTER) {
    int target = model_.hasControl(IDOK) ? IDOK : 0;
    for (const Control& c : model_.controls()) {
      if (c.defaultButton && c.id != kStaticId) target = c.id;
    }
    if (target != 0 && model_.isEnabled(target)) poster_.post(UI_COMMAND, static_cast<WPARAM>(target), COMMAND_FROM_DIALOG_KEY);
    return true;
  }
  return false;
}

void WindowView::offerWheel(QObject* watched, QEvent* event) {
  auto* wheel = static_cast<QWheelEvent*>(event);
  const int id = idOf(watched);
  poster_.post(UI_WHEEL, static_cast<WPARAM>(id), wheel->angleDelta().y());
}

bool WindowView::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::KeyPress) return keyDown(watched, event);
  if (event->type() == QEvent::Wheel && widget->window() == this) {
    // Lists scroll themselves; everything else leaves the wheel to the owner.
    const bool ownScrolling = qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget->parentWidget()) ||
                              qobject_cast<QLineEdit*>(widget);
    if (ownScrolling) return false;
    offerWheel(watched, event);
    return true;
  }
  return false;
}

void WindowView::closeEvent(QCloseEvent* event) {
  if (closeAllowed_ || detached_) {
    event->accept();
    return;
  }
  event->ignore();
  poster_.post(UI_CLOSE, 0, 0);
}

}  // namespace brevix::ui::qt
