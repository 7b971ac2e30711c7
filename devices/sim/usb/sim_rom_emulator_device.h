// A simulated ROM emulator. A load goes: request 0x21 sets the load
// address and 0x22 the length (each echoed in 4 bytes), a begin request
// (0x23, 0x25, 0x28 for kinds 0, 1, 2) answers the ready status, the data
// follows on the bulk pipe, and the checksum request (0x24, 0x26, 0x29)
// answers its byte sum. 0x27 starts the emulator; 0x20 answers 5 status
// bytes, 0x2A the data reply (status byte, two bytes, data) and 0x2B a
// 64-byte block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "devices/sim/usb/sim_vendor_device.h"

namespace brevix::sim {

struct SimLoadedPiece {
  std::uint32_t kind = 0;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
};

class SimRomEmulatorDevice final : public SimVendorDevice {
 public:
  SimRomEmulatorDevice();

  // Echo these instead of the address or length the device was given.
  void SetAddressEcho(std::optional<std::uint32_t> echo);
  void SetLengthEcho(std::optional<std::uint32_t> echo);
  void SetBeginStatus(std::uint8_t status);
  void SetStartStatus(std::uint8_t status);
  // Piece numbers (1 for the first piece loaded) whose checksum comes back
  // wrong.
  void SetWrongChecksumPiece(std::uint32_t pieceNumber);
  void SetStatusBytes(const std::array<std::uint8_t, 5>& status);
  // The whole reply of request 0x2A.
  void SetDataReply(std::vector<std::uint8_t> reply);
  void SetBlock(const std::array<std::uint8_t, 64>& block);

  std::vector<SimLoadedPiece> Pieces() const;
  bool Started() const;

 protected:
  std::optional<std::vector<std::uint8_t>> OwnVendorIn(
      const platform::usb::SetupPacket& setup) override;
  bool OwnVendorOut(const platform::usb::SetupPacket& setup) override;
  std::vector<std::uint8_t> OwnBulkIn(std::uint32_t length) override;
  std::uint32_t OwnBulkOut(std::span<const std::uint8_t> data) override;

 private:
  std::vector<std::uint8_t> Echo(std::uint32_t value);
  std::vector<std::uint8_t> Checksum(std::uint32_t kind);

  std::optional<std::uint32_t> addressEcho_;
  std::optional<std::uint32_t> lengthEcho_;
  std::uint8_t beginStatus_ = 0;
  std::uint8_t startStatus_ = 0;
  std::set<std::uint32_t> wrongChecksumPieces_;
  std::array<std::uint8_t, 5> status_{};
  std::vector<std::uint8_t> dataReply_;
  std::array<std::uint8_t, 64> block_{};

  std::uint32_t loadAddress_ = 0;
  std::uint32_t loadLength_ = 0;
  std::vector<SimLoadedPiece> pieces_;
  // Bytes of the piece being loaded (with its pad) still to come; the host
  // may send it in several transfers.
  std::size_t incoming_ = 0;
  bool started_ = false;
};

}  // namespace brevix::sim
