// The GUI of the program: Qt on the calling thread, which becomes the GUI
// thread. While a session lives, the Qt prompter and the Qt window host are
// registered, and the thread's platform message queue is dispatched by the
// Qt event loop. This header keeps Qt out of its callers.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

class QtSession {
 public:
  // argc and argv must outlive the session (Qt keeps them).
  QtSession(int& argc, char** argv);
  ~QtSession();
  QtSession(const QtSession&) = delete;
  QtSession& operator=(const QtSession&) = delete;

  // Runs the event loop until quit(); most programs use runModal instead.
  int exec();
  void quit(int code);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Saves what a shown window looks like, frame excluded, menu bar included;
// false when the model is not shown by this session or the file failed.
bool saveWindowImage(const WindowModel& model, const std::string& pngPath);

}  // namespace brevix::ui::qt
