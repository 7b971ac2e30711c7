// What a WindowModel holds behind its lock; shared by the files that make
// up the model (window and notifications, controls, menu, grids).
#pragma once

#include <map>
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
  int batchDepth = 0;
  std::vector<Change> pending;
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
