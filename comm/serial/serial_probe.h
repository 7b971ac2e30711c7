// Which COM ports can be opened now, for the low word of MISCGetSPInfo.
#pragma once

#include <cstdint>

namespace brevix::comm {

// Tries COM1 to COM256 the way an open does (without sharing) and closes
// each again at once; bit n - 1 is set for COMn, n <= 16. A port held by
// another open (of this process or another) does not count.
std::uint16_t ProbeComPorts();

}  // namespace brevix::comm
