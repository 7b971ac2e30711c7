#include <array>

#include "comm/usb/usb_pipes.h"

namespace brevix::comm {

namespace usb = platform::usb;

namespace {

struct BulkPipeEntry {
  std::uint32_t pipeId;
  const char* suffix;
  std::uint32_t access;
};

constexpr std::array<BulkPipeEntry, 4> kBulkPipes = {{
    {kBulkReadPipeId, "\\PIPE00", usb::GENERIC_READ},
    {kBulkWritePipeId, "\\PIPE01", usb::GENERIC_WRITE},
    {kPdiusbd12ReadPipeId, "\\PIPE02", usb::GENERIC_READ},
    {kPdiusbd12WritePipeId, "\\PIPE03", usb::GENERIC_WRITE},
}};

}  // namespace

std::int32_t C_UsbBulkPipe::Bind(const std::string& devicePath, std::uint32_t pipeId) {
  if (IsOpen()) return 0;
  name = devicePath;
  for (const BulkPipeEntry& entry : kBulkPipes) {
    if (entry.pipeId == pipeId) {
      name += entry.suffix;
      access = entry.access;
      return 1;
    }
  }
  return 0;
}

std::int32_t C_UsbBulkPipe::Read(void* buffer, std::uint32_t length, std::uint32_t* transferred,
                                 void* reserved) {
  if (!IsOpen() || reserved != nullptr || access != usb::GENERIC_READ) return 0;
  return Transfer(buffer, length, transferred);
}

std::int32_t C_UsbBulkPipe::Write(const void* buffer, std::uint32_t length,
                                  std::uint32_t* transferred, void* reserved) {
  if (!IsOpen() || reserved != nullptr || access != usb::GENERIC_WRITE) return 0;
  // A write only reads the buffer; Transfer serves both directions.
  return Transfer(const_cast<void*>(buffer), length, transferred);
}

}  // namespace brevix::comm
