#include "platform/ui/window_model.h"

#include <algorithm>

#include "platform/ui/window_model_state.h"

namespace brevix::ui {

namespace {

// Characters, not bytes: selections count what the user sees.
int utf8Length(const std::string& text) {
  int count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

Selection clampSelection(Selection s, const std::string& text) {
  const int length = utf8Length(text);
  s.start = std::clamp(s.start, 0, length);
  s.end = std::clamp(s.end, 0, length);
  return s;
}

int clampPosition(const Control& c, int position) {
  const Range& r = c.range;
  int top = r.max;
  if (c.kind == ControlKind::ScrollBar && r.page > 1) top = r.max - (r.page - 1);
  return std::clamp(position, r.min, std::max(r.min, top));
}

}  // namespace

template <typename Fn>
bool WindowModel::editControl(int id, Fn&& fn) {
  std::unique_lock lock(mutex_);
  Control* control = state_->find(id);
  if (!control) return false;
  const Control before = *control;
  fn(*control);
  control->id = before.id;  // identity and kind are fixed at creation
  control->kind = before.kind;
  if (*control == before) return true;
  raise(lock, Change{ChangeKind::Control, id, {}});
  return true;
}

// --- controls ------------------------------------------------------------------

bool WindowModel::addControl(const Control& control) {
  std::unique_lock lock(mutex_);
  if (state_->find(control.id)) return false;
  Control added = control;
  added.selection = clampSelection(added.selection, added.text);
  state_->controls.push_back(added);
  if (control.kind == ControlKind::Grid && control.id != kStaticId) state_->grids[control.id] = Grid{};
  raise(lock, Change{ChangeKind::ControlAdded, control.id, {}});
  return true;
}

bool WindowModel::removeControl(int id) {
  std::unique_lock lock(mutex_);
  auto& controls = state_->controls;
  auto it = std::find_if(controls.begin(), controls.end(), [id](const Control& c) { return c.id == id; });
  if (id == kStaticId || it == controls.end()) return false;
  controls.erase(it);
  state_->grids.erase(id);
  if (state_->focus == id) state_->focus = 0;
  raise(lock, Change{ChangeKind::ControlRemoved, id, {}});
  return true;
}

std::optional<Control> WindowModel::control(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return *c;
}

std::vector<Control> WindowModel::controls() const {
  std::lock_guard lock(mutex_);
  return state_->controls;
}

bool WindowModel::hasControl(int id) const {
  std::lock_guard lock(mutex_);
  return state_->find(id) != nullptr;
}

bool WindowModel::updateControl(int id, const std::function<void(Control&)>& edit) {
  return editControl(id, [&](Control& c) {
    edit(c);
    c.selection = clampSelection(c.selection, c.text);
  });
}

bool WindowModel::setText(int id, const std::string& text) {
  return editControl(id, [&](Control& c) {
    if (c.text == text) return;
    c.text = text;
    c.selection = c.kind == ControlKind::Edit ? Selection{} : clampSelection(c.selection, text);
  });
}

std::string WindowModel::text(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->text : std::string();
}

bool WindowModel::setEnabled(int id, bool enabled) {
  return editControl(id, [&](Control& c) { c.enabled = enabled; });
}

bool WindowModel::isEnabled(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->enabled;
}

bool WindowModel::setVisibleControl(int id, bool visible) {
  return editControl(id, [&](Control& c) { c.visible = visible; });
}

bool WindowModel::isVisibleControl(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->visible;
}

bool WindowModel::setChecked(int id, bool checked) {
  std::optional<Control> target = control(id);
  if (!target) return false;
  BatchUpdate batch(*this);
  if (checked && target->kind == ControlKind::RadioButton) {
    for (const Control& other : controls()) {
      if (other.id != id && other.kind == ControlKind::RadioButton && other.radioGroup == target->radioGroup) {
        editControl(other.id, [](Control& c) { c.checked = false; });
      }
    }
  }
  return editControl(id, [&](Control& c) { c.checked = checked; });
}

bool WindowModel::isChecked(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c && c->checked;
}

bool WindowModel::setRect(int id, const Rect& rect) {
  return editControl(id, [&](Control& c) { c.rect = rect; });
}

std::optional<Rect> WindowModel::rect(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return c->rect;
}

bool WindowModel::setTooltip(int id, const std::string& tooltip) {
  return editControl(id, [&](Control& c) { c.tooltip = tooltip; });
}

bool WindowModel::setSelection(int id, Selection selection) {
  return editControl(id, [&](Control& c) { c.selection = clampSelection(selection, c.text); });
}

Selection WindowModel::selection(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->selection : Selection{};
}

bool WindowModel::userEdit(int id, const std::string& text, Selection selection) {
  return editControl(id, [&](Control& c) {
    c.text = text;
    c.selection = clampSelection(selection, text);
  });
}

bool WindowModel::setItems(int id, const std::vector<std::string>& items) {
  return editControl(id, [&](Control& c) {
    if (c.items == items) return;
    c.items = items;
    c.currentItem = -1;
  });
}

bool WindowModel::setCurrentItem(int id, int index) {
  return editControl(id, [&](Control& c) {
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < c.items.size();
    c.currentItem = valid ? index : -1;
    if (valid && c.kind == ControlKind::ComboBox) c.text = c.items[static_cast<std::size_t>(index)];
  });
}

int WindowModel::currentItem(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  return c ? c->currentItem : -1;
}

bool WindowModel::setRange(int id, int min, int max) {
  return editControl(id, [&](Control& c) {
    c.range.min = min;
    c.range.max = max;
    c.range.position = clampPosition(c, c.range.position);
  });
}

bool WindowModel::setPage(int id, int page) {
  return editControl(id, [&](Control& c) {
    c.range.page = std::max(0, page);
    c.range.position = clampPosition(c, c.range.position);
  });
}

bool WindowModel::setPosition(int id, int position) {
  return editControl(id, [&](Control& c) { c.range.position = clampPosition(c, position); });
}

std::optional<Range> WindowModel::range(int id) const {
  std::lock_guard lock(mutex_);
  const Control* c = state_->find(id);
  if (!c) return std::nullopt;
  return c->range;
}

bool WindowModel::setColors(int id, std::optional<Color> text, std::optional<Color> background) {
  return editControl(id, [&](Control& c) {
    c.textColor = text;
    c.backgroundColor = background;
  });
}

bool WindowModel::setBarColor(int id, std::optional<Color> bar) {
  return editControl(id, [&](Control& c) { c.barColor = bar; });
}

bool WindowModel::setControlFont(int id, std::optional<Font> font) {
  return editControl(id, [&](Control& c) { c.font = font; });
}

bool WindowModel::setIcons(int id, int iconOut, int iconIn) {
  return editControl(id, [&](Control& c) {
    c.look.iconOut = iconOut;
    c.look.iconIn = iconIn;
  });
}

bool WindowModel::setSounds(int id, const std::string& hover, const std::string& click) {
  return editControl(id, [&](Control& c) {
    c.hoverSound = hover;
    c.clickSound = click;
  });
}

}  // namespace brevix::ui
