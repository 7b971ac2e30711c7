// The Comm.log lines of a transfer: a header with the count, then the bytes
// (all of them up to 19; otherwise the first 15, " ...", the last 5).
#pragma once

#include <cstdint>

namespace brevix::comm {

enum class TransferDirection { read, write };

// data may be null (nothing is dumped); only the first `available` bytes of
// data are ever read.
void LogTransferBytes(TransferDirection direction, std::uint32_t count, const void* data,
                      std::uint32_t available);

}  // namespace brevix::comm
