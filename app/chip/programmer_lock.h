// The lock that keeps two programs off one programmer: the window
// program's single-instance mutex, which qarm_flash takes as well while it
// runs.
#pragma once

namespace brevix::app {

inline constexpr const char* kProgrammerLockName = "QARM_Brevix Flash编程器.exe";

}  // namespace brevix::app
