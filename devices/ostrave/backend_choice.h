// The back ends, and the one OSTRAVE_BACKEND names: "sim" (the default
// when unset or empty), "ch341a", "ch347" or "auto".
#pragma once

#include <memory>
#include <string>

#include "devices/ostrave/backend.h"

namespace brevix::ostrave {

class BackendChoice {
 public:
  BackendChoice();
  ~BackendChoice();
  // The back end named now; made on first use. Null when the name is
  // unknown or its back end is not available here, which is said once on
  // stderr per name.
  Backend* chosen();

 private:
  void reportOnce(const std::string& name, const char* why);

  std::unique_ptr<std::unique_ptr<Backend>[]> made_;
  std::string lastReported_;
};

}  // namespace brevix::ostrave
