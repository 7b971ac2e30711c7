// What the Qt tests of this folder run in: the offscreen platform unless
// the shell names another, and Qt's runtime folder (which Qt makes below
// the temporary folder when XDG_RUNTIME_DIR is unset) one of their own,
// removed with them.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace brevix::test {

class OffscreenQtSettings {
 public:
  OffscreenQtSettings() = default;
  OffscreenQtSettings(const OffscreenQtSettings&) = delete;
  OffscreenQtSettings& operator=(const OffscreenQtSettings&) = delete;

 private:
  static std::string Platform() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr ? platform : "offscreen";
  }

  ScopedEnv platform_{"QT_QPA_PLATFORM", Platform()};
  TempDir runtime_{"brevix-qt-runtime"};
  ScopedEnv runtimeSetting_{"XDG_RUNTIME_DIR", runtime_.path()};
};

}  // namespace brevix::test
