/*
 * Backs vendor control transfers with a fixed byte array and clips every access at its end.
 * ServeControl splits requests by control code; VendorIn and VendorOut take the offset from wValue
 * and cut the length before copying. These three run with the base class's mutex already held,
 * while SetMemory and Memory lock it themselves, so a serve path must not call either.
 */
#include "devices/sim/usb_pdiusbd12/sim_generic_usb_device.h"

#include <algorithm>

#include "platform/usb/codes.h"
#include "platform/usb/setup_packet.h"

namespace brevix::sim {

namespace usb = platform::usb;

namespace {

// The bytes of the memory from `offset` on, at most `wanted`.
std::size_t Available(std::size_t offset, std::size_t wanted) {
  // Testing the offset first keeps the unsigned subtraction from wrapping: offset 250 with 10
  // wanted gives 6, offset 300 gives 0.
  return offset < SimGenericUsbDevice::kMemorySize
             ? std::min(wanted, SimGenericUsbDevice::kMemorySize - offset)
             : 0;
}

}  // namespace

void SimGenericUsbDevice::SetMemory(std::size_t offset, std::span<const std::uint8_t> bytes) {
  std::lock_guard guard(mutex);
  // Bytes that would land past the end are dropped: 8 bytes at offset 252 store only the first 4.
  const std::size_t count = Available(offset, bytes.size());
  if (count > 0) std::copy_n(bytes.begin(), count, memory.begin() + offset);
}

std::vector<std::uint8_t> SimGenericUsbDevice::Memory(std::size_t offset,
                                                      std::size_t length) const {
  std::lock_guard guard(mutex);
  const std::size_t count = Available(offset, length);
  // Leaves before an iterator is formed from an offset that may lie beyond the array.
  if (count == 0) return {};
  return {memory.begin() + offset, memory.begin() + offset + count};
}

std::uint32_t SimGenericUsbDevice::ServeControl(usb::Request& request, std::uint32_t limit,
                                                std::uint32_t& error) {
  switch (request.code()) {
    case usb::IOCTL_VENDOR_IN:
      return VendorIn(request, limit, error);
    case usb::IOCTL_VENDOR_OUT:
      return VendorOut(request, limit, error);
    default:
      error = usb::ERROR_INVALID_FUNCTION;
      return 0;
  }
}

std::uint32_t SimGenericUsbDevice::VendorIn(usb::Request& request, std::uint32_t limit,
                                            std::uint32_t& error) {
  const std::optional<usb::SetupPacket> setup = request.setupPacket();
  if (!setup || !setup->deviceToHost()) {
    error = usb::ERROR_INVALID_PARAMETER;
    return 0;
  }
  // The smallest of the three wins: wLength 64, a 16-byte buffer and a limit of 8 move at most 8
  // bytes.
  const std::size_t wanted = std::min({static_cast<std::size_t>(setup->wLength),
                                       request.output().size(), static_cast<std::size_t>(limit)});
  const std::size_t count = Available(setup->wValue, wanted);
  if (count > 0) std::copy_n(memory.begin() + setup->wValue, count, request.output().begin());
  return static_cast<std::uint32_t>(count);
}

std::uint32_t SimGenericUsbDevice::VendorOut(const usb::Request& request, std::uint32_t limit,
                                             std::uint32_t& error) {
  const std::optional<usb::SetupPacket> setup = request.setupPacket();
  const std::span<const std::uint8_t> input = request.input();
  // The input carries the setup packet and then the data stage, so it must hold both; bytes beyond
  // wLength are ignored.
  if (!setup || setup->deviceToHost() ||
      input.size() < usb::SetupPacket::kSize + setup->wLength) {
    error = usb::ERROR_INVALID_PARAMETER;
    return 0;
  }
  const std::size_t wanted = std::min(static_cast<std::size_t>(setup->wLength),
                                      static_cast<std::size_t>(limit));
  const std::size_t count = Available(setup->wValue, wanted);
  if (count > 0) {
    std::copy_n(input.begin() + usb::SetupPacket::kSize, count, memory.begin() + setup->wValue);
  }
  // The result is 0 however many bytes were stored, so a write cut by the limit or the end shows
  // only in the memory itself.
  return 0;
}

}  // namespace brevix::sim
