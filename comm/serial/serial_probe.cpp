/*
 * Builds a bit mask of the COM ports that can be opened now by resolving each name through the
 * device map and probing the path found.
 */
#include "comm/serial/serial_probe.h"

#include <string>

#include "msg/tovrel.h"
#include "platform/serial/port.h"
#include "platform/serial/port_names.h"

namespace brevix::comm {

namespace {

constexpr int kProbedPorts = 256;
constexpr int kReportedPorts = 16;

}  // namespace

std::uint16_t ProbeComPorts() {
  char prefix[TOVREL_STRING_BUFFER] = {};
  TOVRELLoadString(nullptr, TOVREL_STR_COM, prefix);
  namespace serial = platform::serial;
  const serial::DeviceMap map = serial::DeviceMap::load();
  std::uint16_t present = 0;
  for (int n = 1; n <= kProbedPorts; ++n) {
    std::string path;
    if (map.resolve(prefix + std::to_string(n), path) != serial::Status::ok) continue;
    // Only whether it opens: a line in use elsewhere keeps its settings.
    if (serial::probe(path) != serial::Status::ok) continue;
    // COM1 sets 0x0001 and COM16 sets 0x8000; higher ports are probed as well but do not change
    // the result.
    if (n <= kReportedPorts) present = static_cast<std::uint16_t>(present | (1u << (n - 1)));
  }
  return present;
}

}  // namespace brevix::comm
