// The window speaks English while this lives, from the catalog the build
// made (BREVIX_LOCALE_DIR); the original's texts again afterwards. Made
// before a window starts and ended after it is gone, as a run chooses its
// language before any thread.
#pragma once

#include "app/language/translation.h"

namespace brevix::app::testing {

class EnglishScope {
 public:
  EnglishScope() {
    SelectLanguage(Language::English);
    BindCatalog(BREVIX_LOCALE_DIR);
  }
  ~EnglishScope() { SelectLanguage(Language::Original); }
  EnglishScope(const EnglishScope&) = delete;
  EnglishScope& operator=(const EnglishScope&) = delete;
};

}  // namespace brevix::app::testing
