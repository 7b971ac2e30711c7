// The storage device descriptor, the reply of the storage property query:
// a 40-byte fixed part (offsets 0 Version, 4 Size, 8 DeviceType,
// 9 DeviceTypeModifier, 10 RemovableMedia, 11 CommandQueueing,
// 12/16/20/24 offsets of the vendor, product, revision and serial texts,
// 28 BusType, 32 RawPropertiesLength, 36 raw properties) followed by the
// texts, each ending in a zero byte.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage/storage.h"

namespace brevix::platform::storage {

inline constexpr std::uint32_t kDescriptorFixedSize = 40;
inline constexpr std::uint32_t kDescriptorHeaderSize = 8;  // Version and Size

std::vector<std::uint8_t> deviceDescriptor(const DriveInfo& drive);

// Copies as much of `descriptor` as `outputSize` holds; a text that does
// not fit whole gets offset 0, so a reader never runs past the copy.
// ERROR_INSUFFICIENT_BUFFER below the 8-byte header.
std::uint32_t copyDescriptor(const std::vector<std::uint8_t>& descriptor, void* output,
                             std::uint32_t outputSize, std::uint32_t* returned);

}  // namespace brevix::platform::storage
