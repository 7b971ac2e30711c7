// Lets the Qt event loop dispatch the GUI thread's platform message queue:
// the queue's wake hook (called from any thread) schedules one dispatch
// pass on the loop, however often it fires before the pass runs.
#pragma once

#include <QObject>

#include <atomic>

namespace brevix::ui::qt {

class QueuePump : public QObject {
  Q_OBJECT

 public:
  QueuePump();  // on the GUI thread: installs the hook for it
  ~QueuePump() override;

 private:
  void schedule();
  void dispatch();

  std::atomic<bool> scheduled_{false};
};

}  // namespace brevix::ui::qt
