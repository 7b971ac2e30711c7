/*
 * Writes a transfer to the log piece by piece: header, hex bytes, line end. The header shows the
 * count as claimed, while the dump is limited to what the buffer holds.
 */
#include "comm/core/transfer_log.h"

#include <algorithm>

#include "comm/core/comm_log.h"

namespace brevix::comm {

namespace {

// The shortest dump that is cut has 20 bytes, exactly 15 + 5, so head and tail never overlap.
constexpr std::uint32_t kFullDumpLimit = 19;
constexpr std::uint32_t kHeadBytes = 15;
constexpr std::uint32_t kTailBytes = 5;

void LogBytes(const std::uint8_t* bytes, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i < to; ++i) WriteCommLog(" %02X", bytes[i]);
}

}  // namespace

void LogTransferBytes(TransferDirection direction, std::uint32_t count, const void* data,
                      std::uint32_t available) {
  if (direction == TransferDirection::read) {
    WriteCommLog("[ICE] Read %d Bytes:\r\n", static_cast<int>(count));
  } else {
    WriteCommLog("[ICE] Write %d Bytes:\r\n", static_cast<int>(count));
  }
  // Never read past the caller's buffer, whatever count a channel claims.
  const std::uint32_t n = data != nullptr ? std::min(count, available) : 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (n <= kFullDumpLimit) {
    LogBytes(bytes, 0, n);
  } else {
    LogBytes(bytes, 0, kHeadBytes);
    WriteCommLog(" ...");
    // For n = 100 this logs bytes 95 to 99, after 0 to 14 above.
    LogBytes(bytes, n - kTailBytes, n);
  }
  WriteCommLog("\r\n");
}

}  // namespace brevix::comm
