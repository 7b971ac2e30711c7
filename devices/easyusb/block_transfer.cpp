#include "devices/easyusb/block_transfer.h"

#include <algorithm>
#include <cstdint>

#include "devices/easyusb/device_pipe.h"
#include "devices/easyusb/easyusb.h"
#include "platform/usb/io.h"

namespace brevix::easyusb {

namespace usb = platform::usb;

namespace {

bool ValidArguments(std::uint32_t endpoint, const void* buffer, std::uint32_t count) {
  return buffer != nullptr && count > 0 && count <= INT32_MAX && endpoint <= EASYUSB_MAX_PIPE;
}

std::int32_t RunBlock(usb::Handle handle, Direction direction, void* buffer,
                      std::uint32_t count, std::uint32_t timeoutMs) {
  usb::Overlapped overlapped;
  const std::uint32_t started = direction == Direction::in
                                    ? usb::readFile(handle, buffer, count, overlapped)
                                    : usb::writeFile(handle, buffer, count, overlapped);
  std::int32_t result = -1;
  if (started == usb::ERROR_SUCCESS || started == usb::ERROR_IO_PENDING) {
    std::uint32_t moved = 0;
    if (usb::getOverlappedResult(overlapped, moved, timeoutMs) == usb::ERROR_SUCCESS) {
      result = static_cast<std::int32_t>(std::min(moved, count));
    }
  }
  // A block still running past the time-out must not touch the caller's
  // buffer once we return.
  usb::cancelIo(handle);
  return result;
}

}  // namespace

std::int32_t TransferBlock(Direction direction, std::uint32_t endpoint, void* buffer,
                           std::uint32_t count, std::uint32_t timeoutMs) {
  if (!ValidArguments(endpoint, buffer, count)) return -1;
  const usb::Handle handle = OpenEndpoint(
      endpoint, direction == Direction::in ? usb::GENERIC_READ : usb::GENERIC_WRITE);
  if (handle == usb::INVALID_HANDLE_VALUE) return -1;
  const std::int32_t result = RunBlock(handle, direction, buffer, count, timeoutMs);
  usb::closeHandle(handle);
  return result;
}

}  // namespace brevix::easyusb
