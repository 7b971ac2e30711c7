#include "devices/ostrave/backend_choice.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "devices/ostrave/auto_backend.h"
#include "devices/ostrave/ch341a_backend.h"
#include "devices/ostrave/ch347_backend.h"
#include "devices/ostrave/sim_backend.h"

namespace brevix::ostrave {
namespace {

struct BackendEntry {
  std::string_view name;
  std::unique_ptr<Backend> (*make)();  // null: not built yet
};

constexpr BackendEntry kBackends[] = {
    {"sim", []() -> std::unique_ptr<Backend> { return std::make_unique<SimBackend>(); }},
    {"ch341a", []() -> std::unique_ptr<Backend> { return std::make_unique<Ch341aBackend>(); }},
    {"ch347", []() -> std::unique_ptr<Backend> { return std::make_unique<Ch347Backend>(); }},
    {"auto", []() -> std::unique_ptr<Backend> { return std::make_unique<AutoBackend>(); }},
};
constexpr std::string_view kDefaultBackend = "sim";

}  // namespace

BackendChoice::BackendChoice() : made_(new std::unique_ptr<Backend>[std::size(kBackends)]) {}
BackendChoice::~BackendChoice() = default;

Backend* BackendChoice::chosen() {
  const char* value = std::getenv("OSTRAVE_BACKEND");
  std::string name = value != nullptr && value[0] != '\0' ? value : std::string(kDefaultBackend);
  for (std::size_t i = 0; i < std::size(kBackends); ++i) {
    if (kBackends[i].name != name) continue;
    if (kBackends[i].make == nullptr) {
      reportOnce(name, "is not available in this build");
      return nullptr;
    }
    if (!made_[i]) made_[i] = kBackends[i].make();
    return made_[i].get();
  }
  reportOnce(name, "is unknown (known: sim, ch341a, ch347, auto)");
  return nullptr;
}

void BackendChoice::reportOnce(const std::string& name, const char* why) {
  if (name == lastReported_) return;
  lastReported_ = name;
  std::fprintf(stderr, "libostrave: OSTRAVE_BACKEND '%s' %s; no programmer\n", name.c_str(), why);
}

}  // namespace brevix::ostrave
