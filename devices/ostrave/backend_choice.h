// The back ends, and the one OSTRAVE_BACKEND names: "sim" (the default
// when unset or empty), a USB programmer's ("ch341a", "ch347", "ft232h") or
// "auto".
#pragma once

#include <map>
#include <memory>
#include <string>

#include "devices/ostrave/backend.h"

namespace brevix::ostrave {

class BackendChoice {
 public:
  BackendChoice();
  ~BackendChoice();
  // The back end named now; made on first use. Null when the name is
  // unknown, which is noted (and said once on stderr per name when asked).
  Backend* chosen();

 private:
  void reportOnce(const std::string& name, const std::string& why);

  std::map<std::string, std::unique_ptr<Backend>> made_;
  std::string lastReported_;
};

}  // namespace brevix::ostrave
