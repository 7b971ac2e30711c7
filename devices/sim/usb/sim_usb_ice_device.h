// A simulated USB ICE device. Request 0x01 announces a read: the device
// answers with the count of bytes it has ready and hands them out on the
// next bulk read (with a 0 pad byte for an odd count). Request 0x02
// announces a write: the device answers its write status and takes the
// next bulk write. Request 0x03 sets the receive range, 0x00 stops.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devices/sim/usb/sim_vendor_device.h"

namespace brevix::sim {

class SimUsbIceDevice final : public SimVendorDevice {
 public:
  // The bytes the device has ready for the host.
  void SetReadyData(std::vector<std::uint8_t> data);
  // The status byte of an announced write (0 = ready).
  void SetWriteStatus(std::uint8_t status);

  // The data of every accepted write announcement, pad byte included.
  std::vector<std::vector<std::uint8_t>> Written() const;
  // The counts of the announced reads and writes.
  std::vector<std::uint32_t> AnnouncedReads() const;
  std::vector<std::uint32_t> AnnouncedWrites() const;
  std::optional<std::uint16_t> RecRange() const;
  int StopCount() const;

 protected:
  std::optional<std::vector<std::uint8_t>> OwnVendorIn(
      const platform::usb::SetupPacket& setup) override;
  bool OwnVendorOut(const platform::usb::SetupPacket& setup) override;
  std::vector<std::uint8_t> OwnBulkIn(std::uint32_t length) override;
  std::uint32_t OwnBulkOut(std::span<const std::uint8_t> data) override;

 private:
  std::vector<std::uint8_t> ready_;
  std::uint8_t writeStatus_ = 0;
  // What the last announced read hands out (the ready bytes and a pad),
  // and how much of it went; the host may fetch it in several transfers.
  std::vector<std::uint8_t> outgoing_;
  std::size_t handedOut_ = 0;
  // Bytes of the last announced write (with its pad) still to come.
  std::size_t incoming_ = 0;
  std::vector<std::vector<std::uint8_t>> written_;
  std::vector<std::uint32_t> announcedReads_;
  std::vector<std::uint32_t> announcedWrites_;
  std::optional<std::uint16_t> recRange_;
  int stops_ = 0;
};

}  // namespace brevix::sim
