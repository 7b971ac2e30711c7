// The view's menu bar: built from the model's menu, and updated in place
// while only the items' states change.
#include <QAction>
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

}  // namespace brevix::ui::qt
