#include "devices/sim/connection_report.h"

#include <cstdio>
#include <mutex>

#include "devices/sim/model_report.h"

namespace brevix::sim {

void reportConnection(const char* tag, const std::string& path, const ModelFigures& cost) {
  if (path.empty()) return;
  std::string error;
  if (appendReport(path, cost, &error)) return;
  // Said once for each reason, not at every Close.
  static std::mutex lock;
  static std::string said;
  std::lock_guard guard(lock);
  if (error == said) return;
  said = error;
  std::fprintf(stderr, "libostrave: %s: cannot write the simulator's report: %s\n", tag,
               error.c_str());
}

}  // namespace brevix::sim
