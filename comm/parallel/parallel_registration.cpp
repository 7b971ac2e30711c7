// Makes "LPT" names open CParallelIceComm channels and answers the LPT
// half of the port probe.
#include <new>
#include <string>

#include "comm/core/channel_registry.h"
#include "comm/parallel/parallel_channel.h"
#include "comm/parallel/parallel_driver.h"
#include "msg/tovrel.h"
#include "platform/driver/parallel_ports.h"

namespace brevix::comm {

namespace {

CMiscComm* NewParallelChannel() { return new (std::nothrow) CParallelIceComm; }

// Bit n - 1 when "LPT"n opens without sharing; it is closed again at once.
std::uint16_t ProbeParallelPorts() {
  char prefix[TOVREL_STRING_BUFFER] = {};
  TOVRELLoadString(nullptr, TOVREL_STR_LPT, prefix);
  std::uint16_t present = 0;
  for (int n = 1; n <= kParallelPortCount; ++n) {
    platform::driver::ParallelPort port =
        platform::driver::ParallelPort::open(prefix + std::to_string(n));
    if (!port.isOpen()) continue;
    port.close();
    present |= static_cast<std::uint16_t>(1u << (n - 1));
  }
  return present;
}

struct ParallelProbeRegistration {
  ParallelProbeRegistration() { SetPortProbe(ChannelKind::parallel, &ProbeParallelPorts); }
};

const ChannelRegistration kParallelChannels{ChannelKind::parallel, &NewParallelChannel};
const ParallelProbeRegistration kParallelProbe;

}  // namespace

}  // namespace brevix::comm
