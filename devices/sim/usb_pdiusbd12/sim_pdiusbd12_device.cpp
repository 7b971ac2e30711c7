/*
 * Checks a control request's code and block size, then unpacks the block into a list that
 * Commands() copies out. ServeControl appends with the mutex already held by submit.
 */
#include "devices/sim/usb_pdiusbd12/sim_pdiusbd12_device.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/usb/codes.h"

namespace brevix::sim {

namespace usb = platform::usb;

namespace {

// Copies bytewise because a field need not be aligned for T; there is no bounds check, so the size
// must be verified first.
template <typename T>
T ReadAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

std::vector<SimPdiusbd12Command> SimPdiusbd12Device::Commands() const {
  std::lock_guard guard(mutex);
  return commands;
}

std::uint32_t SimPdiusbd12Device::ServeControl(usb::Request& request, std::uint32_t,
                                               std::uint32_t& error) {
  if (std::find(std::begin(kCommandCodes), std::end(kCommandCodes), request.code()) ==
      std::end(kCommandCodes)) {
    error = usb::ERROR_INVALID_FUNCTION;
    return 0;
  }
  const std::span<const std::uint8_t> block = request.input();
  if (block.size() != kBlockSize) {
    error = usb::ERROR_INVALID_PARAMETER;
    return 0;
  }
  // With 8-byte pointers the address fills bytes 8 to 15 and the index 16 to 19, 20 in all.
  commands.push_back({request.code(), ReadAt<std::uint32_t>(block, 0),
                      ReadAt<std::uint32_t>(block, 4), ReadAt<std::uintptr_t>(block, 8),
                      ReadAt<std::uint32_t>(block, 8 + sizeof(void*))});
  return 0;
}

}  // namespace brevix::sim
