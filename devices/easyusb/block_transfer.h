// One block on one endpoint, waited for with a bounded wait.
#pragma once

#include <cstdint>

namespace brevix::easyusb {

enum class Direction { in, out };

// The bytes moved, or -1; the arguments as ReadData and WriteData take them.
std::int32_t TransferBlock(Direction direction, std::uint32_t endpoint, void* buffer,
                           std::uint32_t count, std::uint32_t timeoutMs);

}  // namespace brevix::easyusb
