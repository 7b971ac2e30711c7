// Writes of the ROM emulator: loading data into the emulator's memory in
// pieces of at most 64 KiB, each set up, sent and checksummed on its own,
// and starting the emulator.
#include <array>
#include <cstdint>

#include "comm/core/report.h"
#include "comm/ice/rom_emu.h"
#include "comm/ice/rom_emu_protocol.h"
#include "comm/core/string_table.h"
#include "comm/ice/usb_ice_protocol.h"

namespace brevix::comm {

namespace {

// The two requests that differ by kind: begin is sent before the data, checksum after it.
struct KindRequests {
  std::uint8_t begin;
  std::uint8_t checksum;
};

// Indexed by kind, not by packet command: command 3 loads kind 2, because command 2 starts the
// emulator.
constexpr std::array<KindRequests, 3> kKindRequests = {{
    {kRomRequestBeginKind0, kRomRequestChecksumKind0},
    {kRomRequestBeginKind1, kRomRequestChecksumKind1},
    {kRomRequestBeginKind2, kRomRequestChecksumKind2},
}};

// The device echoes a value it was given in exactly four bytes.
bool EchoMatches(CUsbComm& device, std::uint8_t request, std::uint32_t value) {
  // Room for 16 bytes although 4 are expected, so a longer reply shows up as a wrong count and is
  // refused.
  std::array<std::uint8_t, kRomSetupReplyLength> reply{};
  std::uint32_t received = 0;
  const std::int32_t result =
      SendVendorIn(device, VendorRequest::WithCount(request, value, kRomSetupReplyLength),
                   reply.data(), reply.size(), &received);
  return result != 0 && received == kRomEchoSize && ReadLe32(reply.data()) == value;
}

// Exactly one status byte, and it is 0.
bool StatusByteZero(CUsbComm& device, std::uint8_t request) {
  // Starts nonzero, so a byte that was never filled in cannot pass for success.
  std::uint8_t status = 0xFF;
  std::uint32_t received = 0;
  const std::int32_t result =
      SendVendorIn(device, {request, 0, 0, 1}, &status, sizeof status, &received);
  return result != 0 && received == 1 && status == 0;
}

bool ChecksumMatches(CUsbComm& device, std::uint8_t request, const std::uint8_t* data,
                     std::uint32_t n) {
  std::array<std::uint8_t, 2> reply{};
  std::uint32_t received = 0;
  const std::int32_t result =
      SendVendorIn(device, {request, 0, 0, 2}, reply.data(), reply.size(), &received);
  return result != 0 && received == reply.size() && ReadLe16(reply.data()) == ByteSum16(data, n);
}

}  // namespace

// Every refusal made here (null or short packet, closed channel, wrong length, unknown command)
// leaves status at 6. Any nonzero status, from here or from a load step, also reports message 402.
std::uint32_t CUsbZeDedRomEmu::Write(const void* buffer, std::uint32_t length, std::uint32_t) {
  const auto* packet = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t status = kRomStatusInvalid;
  if (packet != nullptr && length >= kRomPacketHeaderSize && IsOpen() != 0) {
    const std::uint8_t command = packet[0];
    // The fields start at offsets 1 and 5, which are not aligned for 32-bit access, so they are
    // read through ReadLe32 and not by a cast.
    const std::uint32_t address = ReadLe32(packet + 1);
    const std::uint32_t dataLength = ReadLe32(packet + 5);
    const std::uint8_t* data = packet + kRomPacketHeaderSize;
    // The match must be exact: a packet of 109 bytes has to state 100. The sum is taken in 64 bits
    // because 0xFFFFFFFF + 9 would wrap to 8 in 32.
    if (std::uint64_t{dataLength} + kRomPacketHeaderSize == length) {
      switch (command) {
        case kRomCommandLoadKind0:
          status = LoadKind(0, address, data, dataLength);
          break;
        case kRomCommandLoadKind1:
          status = LoadKind(1, address, data, dataLength);
          break;
        case kRomCommandLoadKind2:
          status = LoadKind(2, address, data, dataLength);
          break;
        case kRomCommandStart:
          status = StartEmulator();
          break;
        default:
          break;
      }
    }
  }
  if (status != kRomStatusDone) ReportOwnMessage(kMsgWriteError);
  return status;
}

// A load of 150000 bytes goes out as pieces of 65536, 65536 and 18928 bytes. The first piece that
// fails ends the load with its status, and pieces already sent are not undone. A length of 0 sends
// nothing and counts as done.
std::uint32_t CUsbZeDedRomEmu::LoadKind(std::uint32_t kind, std::uint32_t address,
                                        const std::uint8_t* data, std::uint32_t length) {
  if (IsOpen() == 0) return kRomStatusInvalid;
  std::uint32_t status = kRomStatusDone;
  std::uint32_t offset = 0;
  // The subtraction cannot wrap: offset grows by a piece only after at least a whole piece was
  // left.
  for (; status == kRomStatusDone && length - offset >= kRomPieceSize; offset += kRomPieceSize) {
    status = LoadPiece(kind, address + offset, data + offset, kRomPieceSize);
  }
  if (status == kRomStatusDone && offset < length) {
    status = LoadPiece(kind, address + offset, data + offset, length - offset);
  }
  return status;
}

// The order is address, length, begin, data, checksum, and a step runs only when the one before it
// succeeded. The status therefore tells how far the piece got: 4 means address, length and begin
// were accepted but the bulk transfer failed.
std::uint32_t CUsbZeDedRomEmu::LoadPiece(std::uint32_t kind, std::uint32_t address,
                                         const std::uint8_t* data, std::uint32_t n) {
  CUsbComm* device = OpenDevice();
  if (device == nullptr || n > kRomPieceSize) return kRomStatusInvalid;
  if (!EchoMatches(*device, kRomRequestLoadAddress, address)) return kRomStatusAddressRefused;
  if (!EchoMatches(*device, kRomRequestLoadLength, n)) return kRomStatusLengthRefused;
  if (kind >= kKindRequests.size()) return kRomStatusInvalid;
  if (!StatusByteZero(*device, kKindRequests[kind].begin)) return kRomStatusNotReady;
  std::uint32_t counted = 0;
  if (BulkWriteWords(*device, data, n, &counted) == 0) return kRomStatusBulkFailed;
  if (!ChecksumMatches(*device, kKindRequests[kind].checksum, data, n)) {
    return kRomStatusChecksumFailed;
  }
  return kRomStatusDone;
}

// A closed channel and a refused start both give 6, so the caller cannot tell them apart by the
// status.
std::uint32_t CUsbZeDedRomEmu::StartEmulator() {
  CUsbComm* device = OpenDevice();
  return device != nullptr && StatusByteZero(*device, kRomRequestStart) ? kRomStatusDone
                                                                        : kRomStatusInvalid;
}

}  // namespace brevix::comm
