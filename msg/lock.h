// The one lock of the library: the last-error list and the settings.
#pragma once

#include <mutex>

namespace brevix::msg {

std::mutex& libraryLock();

}  // namespace brevix::msg
