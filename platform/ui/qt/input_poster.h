// Hands the user's input to the model's owner window.
#pragma once

#include <cstdint>

#include "platform/message_queue.h"
#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

class InputPoster {
 public:
  explicit InputPoster(WindowModel& model) : model_(model) {}

  bool post(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) const {
    return platform::postMessage(model_.owner(), message, wParam, lParam);
  }
  // For questions that need the owner's answer now (key-down): a direct
  // call when the owner lives on this thread, as it normally does.
  platform::LRESULT send(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) const {
    platform::LRESULT result = 0;
    const platform::WindowHandle owner = model_.owner();
    if (!platform::isWindow(owner)) return 0;
    platform::sendMessageTimeout(owner, message, wParam, lParam, platform::kSendTimeoutMs, &result);
    return result;
  }
  WindowModel& model() const { return model_; }

 private:
  WindowModel& model_;
};

}  // namespace brevix::ui::qt
