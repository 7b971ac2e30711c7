// The transport of the simulated ICE-family devices: vendor requests
// arrive as setup packets through IOCTL_VENDOR_IN / IOCTL_VENDOR_OUT on the
// interface, data on bulk pipe 0 (to the host) and 1 (from the host), all
// answered at once. It records every request with the tick it came at,
// answers the firmware requests 0x10..0x15 and the firmware blocks, and
// hands everything else to the device class. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "devices/sim/usb/sim_isp_firmware.h"
#include "platform/usb/request.h"
#include "platform/usb/setup_packet.h"
#include "platform/usb/virtual_device.h"

namespace brevix::sim {

struct SimUsbEvent {
  enum class Kind { vendorIn, vendorOut, bulkIn, bulkOut };
  Kind kind = Kind::vendorIn;
  platform::usb::SetupPacket setup;  // vendor requests
  std::vector<std::uint8_t> data;    // the reply, the data stage or the bulk bytes moved
  // Room the host gave for a reply or a bulk read; the bytes it offered
  // in a bulk write.
  std::uint32_t requested = 0;
  bool stalled = false;
  std::uint32_t tick = 0;  // process clock at arrival
};

class SimVendorDevice : public platform::usb::VirtualDevice {
 public:
  void submit(const std::shared_ptr<platform::usb::Request>& request) final;

  std::vector<SimUsbEvent> Events() const;
  // bRequest of every vendor request, in order of arrival.
  std::vector<std::uint8_t> RequestCodes() const;
  void ClearEvents();
  // Waits (real time, bounded) until at least n requests have arrived.
  bool WaitForEvents(std::size_t n, std::uint32_t realTimeoutMs = 20000) const;
  // The request fails as a stalled one would.
  void Stall(std::uint8_t request, bool stall = true);

  // Firmware settings and state.
  void SetIspReply(const std::array<std::uint8_t, 16>& reply);
  void SetEraseStatus(std::uint8_t status);
  void SetLeaveStatus(std::uint8_t status);
  void SetBlankByte(std::optional<std::uint8_t> byte);
  void SetWrongChecksumBlock(std::uint32_t blockNumber);
  std::vector<std::uint8_t> FirmwareMemory() const;
  std::vector<SimFirmwareBlock> FirmwareBlocks() const;
  bool InIsp() const;

 protected:
  // The device class's own requests, called under the lock. No reply (or
  // false) stalls the request; a reply longer than the host takes is cut.
  virtual std::optional<std::vector<std::uint8_t>> OwnVendorIn(
      const platform::usb::SetupPacket& setup) = 0;
  virtual bool OwnVendorOut(const platform::usb::SetupPacket& setup) = 0;
  // Bytes for a bulk read of up to `length` bytes.
  virtual std::vector<std::uint8_t> OwnBulkIn(std::uint32_t length) = 0;
  // Bytes taken of a bulk write.
  virtual std::uint32_t OwnBulkOut(std::span<const std::uint8_t> data) = 0;

  mutable std::mutex mutex_;

 private:
  void Control(platform::usb::Request& request, SimUsbEvent& event);
  void BulkIn(platform::usb::Request& request, SimUsbEvent& event);
  void BulkOut(platform::usb::Request& request, SimUsbEvent& event);

  mutable std::condition_variable arrived_;
  std::vector<SimUsbEvent> events_;
  std::set<std::uint8_t> stalled_;
  SimIspFirmware firmware_;
};

}  // namespace brevix::sim
