// A USB bus with simulated CH341As on it, one per chip path of the
// settings, whose SPI pins each reach the socket of a simulated programmer.
// It is the back end's USB seam for tests: it counts the traffic and can
// record every OUT transfer. Calls on several boards may come from several
// threads; the bus takes them one at a time.
//
// Each board keeps a modelled clock (model_clock.h) on the timing row of
// its settings' profile: every transfer costs its bus time and round trip,
// every SPI byte its clock time, queued transfers overlap as far as the
// device allows (usb_schedule.h), and the chip is busy for its datasheet's
// times, so polling it costs the transfers it takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/sim/ch341a_device.h"
#include "devices/sim/ch341a_sim_settings.h"
#include "devices/sim/model_clock.h"
#include "devices/sim/sim_programmer.h"
#include "devices/usb/ch341a_protocol.h"
#include "devices/usb/usb_access.h"

namespace brevix::sim {

struct UsbTraffic {
  std::uint64_t outTransfers = 0;
  std::uint64_t outPackets = 0;
  std::uint64_t outBytes = 0;
  std::uint64_t inTransfers = 0;
  std::uint64_t inBytes = 0;
  std::uint64_t controlTransfers = 0;
  // Times the host waited for the device: bulk writes, bulk reads, exchanges.
  std::uint64_t roundTrips = 0;
};

class ExchangeSchedule;
template <typename Bus>
class SimUsbHandle;

class SimCh341aUsb final : public usb::UsbAccess {
 public:
  using SettingsSource = std::function<Ch341aSimSettings()>;

  explicit SimCh341aUsb(SettingsSource settings = ch341aSimSettingsFromEnvironment);
  ~SimCh341aUsb() override;
  SimCh341aUsb(const SimCh341aUsb&) = delete;
  SimCh341aUsb& operator=(const SimCh341aUsb&) = delete;

  int count(usb::UsbId id) override;
  // The handle must not outlive the bus.
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index, usb::UsbStatus& status) override;

  // The traffic of all boards together.
  const UsbTraffic& traffic() const { return traffic_; }
  void resetTraffic() { traffic_ = {}; }
  void recordOutTransfers(bool on) { recording_ = on; }
  const std::vector<std::vector<std::uint8_t>>& outTransfers() const { return recorded_; }

  // A kernel driver binds to interface 0 at every plug-in, as the serial
  // or SPI drivers of some systems do.
  bool kernelDriverBound(std::size_t board = 0) const;
  bool interfaceClaimed(std::size_t board = 0) const;
  const Ch341aDevice& device(std::size_t board = 0) const;
  // The chip found in the socket by the last USB call, or null.
  SpiFlashChip* chip(std::size_t board = 0);
  // The board's modelled cost since it was plugged in.
  ModelFigures figures(std::size_t board = 0) const;
  // The timing row it was plugged in with (its settings' profile).
  const ProgrammerTiming& timing(std::size_t board = 0) const;

 private:
  friend class SimUsbHandle<SimCh341aUsb>;
  using Handle = SimUsbHandle<SimCh341aUsb>;
  struct Board;

  static constexpr std::uint8_t kBulkOut = usb::ch341a::kBulkOut;
  static constexpr std::uint8_t kBulkIn = usb::ch341a::kBulkIn;
  static constexpr const char* kReportTag = "ch341a";
  static std::string reportPath() { return ch341aSimReportPath(); }
  int spiInterface() const { return usb::ch341a::kInterface; }
  usb::UsbId usbId() const { return {usb::ch341a::kVendorId, productId()}; }
  // The version request, unless the settings make the clone stall it.
  bool answerControlIn(std::uint8_t requestType, std::uint8_t request, std::uint8_t* data,
                       std::size_t n, std::size_t& got) const;

  // Reads the settings. A pulled plug ends the devices and their handles; a
  // plug put back (or a new mode) brings fresh devices.
  bool present();
  std::uint16_t productId() const;
  void runOut(Board& board, const std::uint8_t* data, std::size_t n, ExchangeSchedule& schedule);
  usb::UsbStatus takeReply(Board& board, std::uint8_t* into, std::size_t capacity, std::size_t& got);

  SettingsSource source_;
  std::recursive_mutex lock_;
  Ch341aSimSettings settings_;
  std::vector<std::unique_ptr<Board>> boards_;
  bool plugged_ = false;
  Ch341aSimMode mode_ = Ch341aSimMode::Spi;
  UsbTraffic traffic_;
  bool recording_ = false;
  std::vector<std::vector<std::uint8_t>> recorded_;
};

}  // namespace brevix::sim
