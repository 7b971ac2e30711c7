// The model itself: its state, the notifications and batches, the window's
// own values and the keyboard focus. Controls, the menu and the grids each
// have a file of their own.
#include "platform/ui/window_model.h"

#include <algorithm>
#include <utility>

#include "platform/ui/window_model_state.h"

namespace brevix::ui {

namespace {

void merge(std::vector<Change>& pending, const Change& change) {
  const bool structural = change.kind == ChangeKind::ControlAdded || change.kind == ChangeKind::ControlRemoved;
  if (!structural) {
    for (Change& known : pending) {
      if (known.kind != change.kind || known.id != change.id) continue;
      if (change.kind == ChangeKind::GridCells) known.cells.unite(change.cells);
      return;
    }
  }
  pending.push_back(change);
}

}  // namespace

WindowModel::WindowModel() : state_(std::make_unique<State>()) {}
WindowModel::~WindowModel() = default;

// --- notifications -----------------------------------------------------------

WindowModel::ObserverToken WindowModel::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  const ObserverToken token = state_->nextToken++;
  state_->observers.emplace_back(token, std::move(observer));
  return token;
}

void WindowModel::removeObserver(ObserverToken token) {
  // Taking the delivery lock waits for a notification in progress.
  std::lock_guard delivering(notifyMutex_);
  std::lock_guard lock(mutex_);
  std::erase_if(state_->observers, [token](const auto& entry) { return entry.first == token; });
}

void WindowModel::beginUpdate() {
  std::lock_guard lock(mutex_);
  ++state_->batches[std::this_thread::get_id()].depth;
}

void WindowModel::endUpdate() {
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    const auto open = state_->batches.find(std::this_thread::get_id());
    if (open == state_->batches.end()) return;
    if (--open->second.depth > 0) return;
    changes.swap(open->second.pending);
    state_->batches.erase(open);
  }
  if (!changes.empty()) deliver(std::move(changes));
}

void WindowModel::raise(std::unique_lock<std::mutex>& lock, const Change& change) {
  const auto open = state_->batches.find(std::this_thread::get_id());
  if (open != state_->batches.end()) {
    merge(open->second.pending, change);
    return;
  }
  lock.unlock();
  deliver({change});
}

void WindowModel::raiseAll(std::unique_lock<std::mutex>& lock, const std::vector<Change>& changes) {
  const auto open = state_->batches.find(std::this_thread::get_id());
  if (open != state_->batches.end()) {
    for (const Change& change : changes) merge(open->second.pending, change);
    return;
  }
  lock.unlock();
  deliver(changes);
}

void WindowModel::deliver(std::vector<Change> changes) {
  std::lock_guard delivering(notifyMutex_);
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : state_->observers) observers.push_back(entry.second);
  }
  for (const Observer& observer : observers) observer(*this, changes);
}

template <typename Fn>
bool WindowModel::editWindow(Fn&& fn) {
  std::unique_lock lock(mutex_);
  const WindowInfo before = state_->window;
  fn(state_->window);
  if (state_->window == before) return false;
  raise(lock, Change{ChangeKind::Window, 0, {}});
  return true;
}

// --- the window ----------------------------------------------------------------

void WindowModel::setOwner(platform::WindowHandle owner) {
  std::lock_guard lock(mutex_);
  state_->owner = owner;
}

platform::WindowHandle WindowModel::owner() const {
  std::lock_guard lock(mutex_);
  return state_->owner;
}

WindowInfo WindowModel::window() const {
  std::lock_guard lock(mutex_);
  return state_->window;
}

void WindowModel::setCaption(const std::string& caption) {
  editWindow([&](WindowInfo& w) { w.caption = caption; });
}

namespace {

// By whole pixels from the last size, so that no rounding builds up.
void follow(Control& c, int dx, int dy) {
  if (c.follow & FOLLOW_RIGHT) c.rect.x += dx;
  if (c.follow & FOLLOW_BOTTOM) c.rect.y += dy;
  if (c.follow & STRETCH_WIDTH) c.rect.w = std::max(0, c.rect.w + dx);
  if (c.follow & STRETCH_HEIGHT) c.rect.h = std::max(0, c.rect.h + dy);
}

}  // namespace

void WindowModel::setClientSize(int width, int height) {
  std::unique_lock lock(mutex_);
  WindowInfo& w = state_->window;
  if (w.resizable) {
    width = std::max(width, w.minClientWidth);
    height = std::max(height, w.minClientHeight);
  }
  if (w.clientWidth == width && w.clientHeight == height) return;
  const int dx = width - w.clientWidth;
  const int dy = height - w.clientHeight;
  // Controls laid out for an empty window stay where they were put.
  const bool laidOut = w.clientWidth > 0 && w.clientHeight > 0;
  w.clientWidth = width;
  w.clientHeight = height;
  std::vector<Change> changes{Change{ChangeKind::Window, 0, {}}};
  for (Control& c : state_->controls) {
    if (!laidOut || c.follow == FOLLOW_NONE) continue;
    const Rect before = c.rect;
    follow(c, dx, dy);
    if (c.rect != before && c.id != kStaticId) changes.push_back(Change{ChangeKind::Control, c.id, {}});
  }
  raiseAll(lock, changes);
}

void WindowModel::setResizable(bool on) {
  editWindow([&](WindowInfo& w) {
    w.resizable = on;
    w.minClientWidth = on ? w.clientWidth : 0;
    w.minClientHeight = on ? w.clientHeight : 0;
  });
}

void WindowModel::setIcon(int iconId) {
  editWindow([&](WindowInfo& w) { w.iconId = iconId; });
}

void WindowModel::setFont(const Font& font) {
  editWindow([&](WindowInfo& w) { w.font = font; });
}

void WindowModel::setDialogKeys(bool on) {
  editWindow([&](WindowInfo& w) { w.dialogKeys = on; });
}

void WindowModel::setVisible(bool visible) {
  editWindow([&](WindowInfo& w) { w.visible = visible; });
}

void WindowModel::setMinimizeBox(bool on) {
  editWindow([&](WindowInfo& w) { w.minimizeBox = on; });
}

// --- keyboard focus --------------------------------------------------------------

void WindowModel::setFocus(int id) {
  std::unique_lock lock(mutex_);
  if (id != 0 && !state_->find(id)) id = 0;
  if (state_->focus == id) return;
  state_->focus = id;
  raise(lock, Change{ChangeKind::Focus, id, {}});
}

int WindowModel::focus() const {
  std::lock_guard lock(mutex_);
  return state_->focus;
}

}  // namespace brevix::ui
