// The routine the parallel-port driver calls on the NT family when an
// event of a port is ready: it fetches the port's event record and calls
// the routine the record names.
#pragma once

#include <cstdint>

namespace brevix::comm {

// How the driver calls a registered routine: two values of its own around
// the port number 1..3.
using ParallelDriverCallback = std::uint32_t (*)(std::uint32_t first, std::uint32_t portNumber,
                                                 std::uint32_t third);

// The named routine's result; 0 for a port without an open channel, a
// failed fetch or a record without a routine.
std::uint32_t ParallelCallbackDispatch(std::uint32_t first, std::uint32_t portNumber,
                                       std::uint32_t third);

}  // namespace brevix::comm
