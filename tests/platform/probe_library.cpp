// A small loadable library with resources of its own, registered while it
// is loaded.
#include <array>

#include "platform/module_resources.h"

namespace {

using namespace brevix::platform;

constexpr std::array<StringResource, 2> kStrings{{{1, "probe one"}, {7, "探针"}}};
constexpr std::array<VersionString, 2> kVersion{{{"ProductVersion", "2.5.0"},
                                                 {"CompanyName", "Probe Works"}}};
constexpr std::array<VersionLanguage, 1> kLanguages{{{"040904B0", kVersion}}};

struct Registration {
  Registration() { registerModuleResources(moduleOf(&kStrings), kStrings, kLanguages); }
  ~Registration() { unregisterModuleResources(moduleOf(&kStrings)); }
} registration;

}  // namespace

extern "C" int probe_answer(int x) { return x * 3 + 1; }
