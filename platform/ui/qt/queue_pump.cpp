#include "platform/ui/qt/queue_pump.h"

#include "platform/message_queue.h"

namespace brevix::ui::qt {

QueuePump::QueuePump() {
  platform::setWakeHook([this] { schedule(); });
  schedule();  // whatever was queued before the hook
}

QueuePump::~QueuePump() { platform::setWakeHook({}); }

void QueuePump::schedule() {
  if (scheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(this, [this] { dispatch(); }, Qt::QueuedConnection);
}

void QueuePump::dispatch() {
  // Cleared first: a message queued while dispatching schedules a new pass.
  scheduled_.store(false);
  platform::dispatchPending();
}

}  // namespace brevix::ui::qt
