#include "platform/ui/window_model.h"

#include "platform/ui/window_model_state.h"

namespace brevix::ui {

namespace {

MenuItem* findItem(std::vector<MenuItem>& items, int id) {
  for (MenuItem& item : items) {
    if (!item.separator && item.items.empty() && item.id == id) return &item;
    if (MenuItem* inner = findItem(item.items, id)) return inner;
  }
  return nullptr;
}

}  // namespace

template <typename Fn>
std::optional<bool> WindowModel::editMenuItem(int id, Fn&& fn) {
  std::unique_lock lock(mutex_);
  MenuItem* item = findItem(state_->menu.popups, id);
  if (!item) return std::nullopt;
  const MenuItem before = *item;
  const bool previous = fn(*item);
  if (!(*item == before)) raise(lock, Change{ChangeKind::Menu, 0, {}});
  return previous;
}

// --- menu --------------------------------------------------------------------------

void WindowModel::setMenu(const Menu& menu) {
  std::unique_lock lock(mutex_);
  if (state_->menu == menu) return;
  state_->menu = menu;
  raise(lock, Change{ChangeKind::Menu, 0, {}});
}

Menu WindowModel::menu() const {
  std::lock_guard lock(mutex_);
  return state_->menu;
}

std::optional<MenuItem> WindowModel::menuItem(int id) const {
  std::lock_guard lock(mutex_);
  const MenuItem* item = findItem(state_->menu.popups, id);
  if (!item) return std::nullopt;
  return *item;
}

std::optional<bool> WindowModel::enableMenuItem(int id, bool enable) {
  return editMenuItem(id, [&](MenuItem& item) {
    const bool previous = item.choosable();
    item.enabled = enable;
    item.grayed = !enable;
    return previous;
  });
}

std::optional<bool> WindowModel::checkMenuItem(int id, bool checked) {
  return editMenuItem(id, [&](MenuItem& item) {
    const bool previous = item.checked;
    item.checked = checked;
    return previous;
  });
}

bool WindowModel::isMenuItemChecked(int id) const {
  const std::optional<MenuItem> item = menuItem(id);
  return item && item->checked;
}

bool WindowModel::isMenuItemChoosable(int id) const {
  const std::optional<MenuItem> item = menuItem(id);
  return item && item->choosable();
}

bool WindowModel::setMenuItemBitmaps(int id, int unchecked, int checked) {
  return editMenuItem(id, [&](MenuItem& item) {
           item.bitmapUnchecked = unchecked;
           item.bitmapChecked = checked;
           return true;
         })
      .has_value();
}

bool WindowModel::setMenuItemText(int id, const std::string& text) {
  return editMenuItem(id, [&](MenuItem& item) {
           item.text = text;
           return true;
         })
      .has_value();
}

}  // namespace brevix::ui
