#include "devices/sim/usbfs/usb_faults.h"

#include <cstdlib>

namespace brevix::usbfs {
namespace {

std::optional<FaultKind> kindNamed(const std::string& name) {
  if (name == "stall") return FaultKind::Stall;
  if (name == "timeout") return FaultKind::Timeout;
  if (name == "short") return FaultKind::Short;
  if (name == "gone") return FaultKind::Gone;
  return std::nullopt;
}

}  // namespace

std::optional<FaultPlan> parseFaultPlan(const std::string& text, std::string& error) {
  FaultPlan plan;
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    std::size_t end = text.find(',', at);
    std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() + 1 : end + 1;
    if (item == "noaccess" || item == "driver") {
      (item == "noaccess" ? plan.noAccess : plan.driverBound) = true;
      continue;
    }
    std::size_t colon = item.find(':');
    std::optional<FaultKind> kind = kindNamed(item.substr(0, colon));
    char* rest = nullptr;
    const char* number = colon == std::string::npos ? "" : item.c_str() + colon + 1;
    unsigned long long n = std::strtoull(number, &rest, 10);
    if (!kind || *number == '\0' || *rest != '\0' || n == 0) {
      error = "\"" + item + "\" is no fault (stall:N, timeout:N, short:N, gone:N, noaccess or driver)";
      return std::nullopt;
    }
    plan.faults.push_back({*kind, n});
  }
  return plan;
}

}  // namespace brevix::usbfs
