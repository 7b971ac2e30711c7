// COM names open a CSerialIceComm; MISCGetSPInfo probes the COM ports.
#include <new>

#include "comm/core/channel_registry.h"
#include "comm/serial/serial_channel.h"
#include "comm/serial/serial_probe.h"

namespace brevix::comm {

namespace {

CMiscComm* NewSerialChannel() { return new (std::nothrow) CSerialIceComm; }

const ChannelRegistration kSerialRegistration{ChannelKind::serial, &NewSerialChannel};

[[maybe_unused]] const bool kSerialProbeSet =
    (SetPortProbe(ChannelKind::serial, &ProbeComPorts), true);

}  // namespace

}  // namespace brevix::comm
