// The view's input that is not a control's own: keys offered to the owner
// before dispatch, the wheel, clicks and the keyboard focus.
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "platform/ui/input_messages.h"
#include "platform/ui/keys.h"
#include "platform/ui/prompter.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::ui::qt {

namespace {

using platform::WPARAM;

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

}  // namespace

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
  if (watched == client_ && event->type() == QEvent::Resize) {
    clientResized();
    return false;
  }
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

}  // namespace brevix::ui::qt
