#include <algorithm>
#include <cstring>
#include <iterator>

#include "comm/usb/usb_pipes.h"
#include "comm/usb/usb_pipes_wait.h"
#include "platform/sync.h"
#include "platform/usb/io.h"

namespace brevix::comm {

namespace usb = platform::usb;

namespace {

constexpr std::uint32_t kSetupPacketSize = 8;

std::uint16_t LittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

std::int32_t C_UsbControlPipe::Bind(const std::string& devicePath, std::uint32_t pipeId) {
  return BindAs(devicePath, pipeId, kControlPipeId);
}

std::int32_t C_UsbControlPipe::BindAs(const std::string& devicePath, std::uint32_t pipeId,
                                      std::uint32_t ownId) {
  if (IsOpen()) return 0;
  name = devicePath;
  access = usb::GENERIC_READ | usb::GENERIC_WRITE;
  return pipeId == ownId ? 1 : 0;
}

std::int32_t C_UsbControlPipe::Control(std::uint32_t ioControlCode, void* inBuffer,
                                       std::uint32_t inSize, void* outBuffer,
                                       std::uint32_t outSize, std::uint32_t* bytesReturned,
                                       void*) {
  if (!IsOpen()) return 0;
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return SendControl(ioControlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned);
}

std::int32_t C_UsbControlPipe::SendControl(std::uint32_t ioControlCode, const void* inBuffer,
                                           std::uint32_t inSize, void* outBuffer,
                                           std::uint32_t outSize,
                                           std::uint32_t* bytesReturned) {
  platform::Event done(platform::EventReset::manual, true);
  usb::Overlapped overlapped(&done);
  done.reset();
  const std::uint32_t started =
      usb::deviceIoControl(handle, ioControlCode, inBuffer, inSize, outBuffer, outSize,
                           overlapped);
  std::uint32_t moved = 0;
  const bool ended = WaitForRequest(started, done, overlapped, kControlWaitMs, moved);
  if (ended && bytesReturned != nullptr) *bytesReturned = moved;
  CancelPendingRequests(handle, overlapped, kControlWaitMs);
  return ended ? 1 : 0;
}

std::int32_t C_UsbControlPDIUSBD12Pipe::Bind(const std::string& devicePath,
                                             std::uint32_t pipeId) {
  return BindAs(devicePath, pipeId, kPdiusbd12ControlPipeId);
}

bool C_UsbControlPDIUSBD12Pipe::IsRewrittenCode(std::uint32_t ioControlCode) {
  return std::find(std::begin(kPdiusbd12RewrittenCodes), std::end(kPdiusbd12RewrittenCodes),
                   ioControlCode) != std::end(kPdiusbd12RewrittenCodes);
}

std::int32_t C_UsbControlPDIUSBD12Pipe::Control(std::uint32_t ioControlCode, void* inBuffer,
                                                std::uint32_t inSize, void* outBuffer,
                                                std::uint32_t outSize,
                                                std::uint32_t* bytesReturned, void* reserved) {
  if (!IsRewrittenCode(ioControlCode)) {
    return C_UsbControlPipe::Control(ioControlCode, inBuffer, inSize, outBuffer, outSize,
                                     bytesReturned, reserved);
  }
  if (!IsOpen()) return 0;
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // The block is read from a whole setup packet; anything shorter would be
  // read past its end.
  if (inBuffer == nullptr || inSize < kSetupPacketSize) return 0;
  const auto* input = static_cast<const std::uint8_t*>(inBuffer);
  const Pdiusbd12ControlBlock block{LittleEndian16(input + 2), kPdiusbd12BlockFixed,
                                    input + kSetupPacketSize, LittleEndian16(input + 4)};
  return SendControl(ioControlCode, &block, sizeof block, nullptr, 0, bytesReturned);
}

}  // namespace brevix::comm
