// The view's menu bar: built from the model's menu, and updated in place
// while only the items' states change.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <functional>

#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::ui::qt {

namespace {

using platform::WPARAM;

// Same ids, texts and nesting: the menu can be updated in place.
bool sameShape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].shortcut != b[i].shortcut ||
        a[i].separator != b[i].separator ||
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

// The item shows its key beside its text. The window's own hot-key table
// runs the key; Qt takes it only while the menu itself has the focus (it
// is open), as a key pressed there chooses the item.
void showShortcut(QAction* action, const MenuItem& item) {
  if (item.shortcut.empty()) return;
  action->setShortcut(QKeySequence(toQString(item.shortcut)));
  action->setShortcutContext(Qt::WidgetShortcut);
}

// The menu bar's titles open with Alt and a letter: a title without its own
// "&" takes its first letter that no other title has taken.
std::vector<QString> barTitles(const std::vector<MenuItem>& popups) {
  std::vector<QString> titles;
  QString taken;
  for (const MenuItem& popup : popups) {
    const QString text = toQString(popup.text);
    const int mark = text.indexOf('&');
    if (mark >= 0 && mark + 1 < text.size()) taken += text[mark + 1].toLower();
  }
  for (const MenuItem& popup : popups) {
    QString text = toQString(popup.text);
    if (!text.contains('&')) {
      for (int i = 0; i < text.size(); ++i) {
        if (text[i].isLetterOrNumber() && !taken.contains(text[i].toLower())) {
          taken += text[i].toLower();
          text.insert(i, '&');
          break;
        }
      }
    }
    titles.push_back(text);
  }
  return titles;
}

}  // namespace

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
          showShortcut(action, item);
          const int id = item.id;
          connect(action, &QAction::triggered, this, [this, id, action] {
            if (const auto current = model_.menuItem(id)) applyMenuState(action, *current);  // undo Qt's own toggle
            poster_.post(UI_COMMAND, static_cast<WPARAM>(id), COMMAND_FROM_MENU);
          });
          actions_[id] = action;
        }
      }
    };
    const std::vector<QString> titles = barTitles(menu.popups);
    for (std::size_t i = 0; i < menu.popups.size(); ++i) fill(menuBar()->addMenu(titles[i]), menu.popups[i].items);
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

}  // namespace brevix::ui::qt
