#include "app/window/tick_clock.h"

#include <mutex>

namespace brevix::app {

void SteadyTickClock::StartTicking(Tick tick) {
  StopTicking();
  m_ticker = std::jthread([this, tick = std::move(tick)](std::stop_token stop) {
    std::mutex sleep;
    std::unique_lock lock(sleep);
    while (!m_wake.wait_for(lock, stop, m_interval, [] { return false; })) {
      if (stop.stop_requested()) return;
      tick();
    }
  });
}

void SteadyTickClock::StopTicking() {
  if (!m_ticker.joinable()) return;
  m_ticker.request_stop();
  m_ticker.join();
}

}  // namespace brevix::app
