// Which COM ports can be opened now, for the low word of MISCGetSPInfo.
#pragma once

#include <cstdint>

namespace brevix::comm {

// Tries whether COM1 to COM256 could be opened the way an open does
// (without sharing), touching no setting of any line; bit n - 1 is set for
// COMn, n <= 16. A port held by another open (of this process or another)
// does not count. The device map is read once per probe.
std::uint16_t ProbeComPorts();

}  // namespace brevix::comm
