#include "comm/usb/usb_pipes.h"

#include <algorithm>

#include "comm/usb/usb_pipes_wait.h"
#include "platform/sync.h"
#include "platform/usb/io.h"

namespace brevix::comm {

namespace usb = platform::usb;

C_UsbPipe::~C_UsbPipe() {
  name.clear();
  C_UsbPipe::Close();
}

std::int32_t C_UsbPipe::Open() {
  if (IsOpen()) return 1;
  handle = usb::createFile(name, access);
  return IsOpen();
}

std::int32_t C_UsbPipe::Close() {
  if (IsOpen()) usb::closeHandle(handle);
  handle = usb::INVALID_HANDLE_VALUE;
  return 1;
}

std::int32_t C_UsbPipe::IsOpen() { return handle != usb::INVALID_HANDLE_VALUE ? 1 : 0; }

std::int32_t C_UsbPipe::Control(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t,
                                std::uint32_t*, void*) {
  return 0;
}

std::int32_t C_UsbPipe::Read(void*, std::uint32_t, std::uint32_t*, void*) { return 0; }

std::int32_t C_UsbPipe::Write(const void*, std::uint32_t, std::uint32_t*, void*) { return 0; }

usb::Handle C_UsbPipe::GetHandle() { return handle; }

std::int32_t C_UsbPipe::Transfer(void* buffer, std::uint32_t length,
                                 std::uint32_t* transferred) {
  platform::Event done(platform::EventReset::manual, true);
  usb::Overlapped overlapped(&done);
  if (!IsOpen()) {
    if (transferred != nullptr) *transferred = 0;
    return 0;
  }
  const bool reading = access == usb::GENERIC_READ;
  auto* position = static_cast<std::uint8_t*>(buffer);
  std::uint32_t remaining = length;
  std::uint32_t total = 0;
  std::int32_t result = 1;
  while (remaining > 0) {
    const std::uint32_t asked = std::min(remaining, chunkSize);
    done.reset();
    const std::uint32_t started = reading ? usb::readFile(handle, position, asked, overlapped)
                                          : usb::writeFile(handle, position, asked, overlapped);
    std::uint32_t moved = 0;
    const bool ended = WaitForRequest(started, done, overlapped, timeoutMs, moved);
    total += moved;
    if (!ended || (!reading && moved != asked)) {
      result = 0;
      break;
    }
    // A short read: the device has no more data for now.
    if (moved != asked) break;
    position += asked;
    remaining -= asked;
  }
  if (transferred != nullptr) *transferred = total;
  CancelPendingRequests(handle, overlapped, timeoutMs);
  return result;
}

}  // namespace brevix::comm
