#include "comm/usb/usb_pdiusbd12_blocks.h"

#include <algorithm>

namespace brevix::comm {

std::int32_t ReadInBlocks(BlockReader readBlock, void* buffer, std::uint32_t length) {
  auto* position = static_cast<std::uint8_t*>(buffer);
  std::uint32_t remaining = length;
  std::uint32_t total = 0;
  while (remaining > 0) {
    const bool last = remaining <= kPdiusbd12BlockSize;
    const std::uint32_t asked = std::min(remaining, kPdiusbd12BlockSize);
    const std::int32_t got =
        readBlock(kPdiusbd12ReadEndpoint, position, asked, kPdiusbd12BlockTimeoutMs);
    // More than asked would run the position past the buffer.
    if (got <= 0 || static_cast<std::uint32_t>(got) > asked) return -1;
    total += static_cast<std::uint32_t>(got);
    // The last block is asked once: what it brought ends the read, so bytes
    // that came are never lost to a device with nothing more to send.
    if (last) break;
    position += got;
    remaining -= static_cast<std::uint32_t>(got);
  }
  return static_cast<std::int32_t>(total);
}

std::int32_t WriteInBlocks(BlockWriter writeBlock, const void* buffer, std::uint32_t length) {
  const auto* position = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t remaining = length;
  std::uint32_t total = 0;
  while (remaining > 0) {
    const bool last = remaining <= kPdiusbd12BlockSize;
    const std::uint32_t given = std::min(remaining, kPdiusbd12BlockSize);
    const std::int32_t took =
        writeBlock(kPdiusbd12WriteEndpoint, position, given, kPdiusbd12BlockTimeoutMs);
    if (took < 0 || (last && took == 0) || static_cast<std::uint32_t>(took) > given) return -1;
    position += given;
    remaining -= given;
    total += static_cast<std::uint32_t>(took);
  }
  return static_cast<std::int32_t>(total);
}

}  // namespace brevix::comm
