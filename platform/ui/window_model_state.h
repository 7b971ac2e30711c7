// What a WindowModel holds behind its lock; shared by the files that make
// up the model (window and notifications, controls, menu, grids).
#pragma once

#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/window_model.h"

namespace brevix::ui {

struct WindowModel::State {
  platform::WindowHandle owner = nullptr;
  WindowInfo window;
  std::vector<Control> controls;
  std::map<int, Grid> grids;
  Menu menu;
  int focus = 0;
  // The open batches, one a thread: a thread's batch holds back its own
  // changes only, which go out on that thread when its batch ends.
  struct Batch {
    int depth = 0;
    std::vector<Change> pending;
  };
  std::map<std::thread::id, Batch> batches;
  std::vector<std::pair<ObserverToken, Observer>> observers;
  ObserverToken nextToken = 1;

  Control* find(int id) {
    if (id == kStaticId) return nullptr;
    for (Control& c : controls) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  Grid* findGrid(int id) {
    auto it = grids.find(id);
    return it == grids.end() ? nullptr : &it->second;
  }
};

}  // namespace brevix::ui
