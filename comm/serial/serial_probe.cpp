#include "comm/serial/serial_probe.h"

#include <string>

#include "msg/tovrel.h"
#include "platform/serial/port.h"

namespace brevix::comm {

namespace {

constexpr int kProbedPorts = 256;
constexpr int kReportedPorts = 16;

}  // namespace

std::uint16_t ProbeComPorts() {
  char prefix[TOVREL_STRING_BUFFER] = {};
  TOVRELLoadString(nullptr, TOVREL_STR_COM, prefix);
  std::uint16_t present = 0;
  for (int n = 1; n <= kProbedPorts; ++n) {
    const std::string name = prefix + std::to_string(n);
    platform::serial::OpenResult opened = platform::serial::Port::open(name);
    if (opened.status != platform::serial::Status::ok) continue;
    opened.port->close();
    if (n <= kReportedPorts) present = static_cast<std::uint16_t>(present | (1u << (n - 1)));
  }
  return present;
}

}  // namespace brevix::comm
