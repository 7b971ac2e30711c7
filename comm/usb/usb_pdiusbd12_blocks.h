// The block loops of the PDIUSBD12 channel, apart from the library that
// moves each block, so that they can be driven by any block function.
#pragma once

#include <cstdint>

namespace brevix::comm {

inline constexpr std::uint32_t kPdiusbd12BlockSize = 64;
inline constexpr std::uint32_t kPdiusbd12BlockTimeoutMs = 1000;
// The device's data endpoints, also named by the pipes \PIPE02 and \PIPE03.
inline constexpr std::uint32_t kPdiusbd12ReadEndpoint = 2;
inline constexpr std::uint32_t kPdiusbd12WriteEndpoint = 3;

// One block: endpoint, buffer, byte count, time-out -> bytes moved, or a
// negative value when it failed.
using BlockReader = std::int32_t (*)(std::uint32_t, void*, std::uint32_t, std::uint32_t);
using BlockWriter = std::int32_t (*)(std::uint32_t, const void*, std::uint32_t, std::uint32_t);

// Reads `length` bytes in blocks: a short full block leaves more to read,
// and the last block (64 bytes or fewer) is asked once, its count ending
// the read. Any block answering 0 or less, or more than it was asked,
// fails the read. The total, or -1.
std::int32_t ReadInBlocks(BlockReader readBlock, void* buffer, std::uint32_t length);

// Writes `length` bytes in blocks: a full block that took fewer bytes is not
// repeated, and the result adds up what each block took. A failed block, a
// last block that took nothing, or a block answering more than it was
// given fails the write. The total, or -1.
std::int32_t WriteInBlocks(BlockWriter writeBlock, const void* buffer, std::uint32_t length);

}  // namespace brevix::comm
