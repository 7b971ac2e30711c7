// A USB bus with simulated CH347s on it, one per chip path of the
// settings, whose SPI pins each reach the socket of a simulated programmer.
// It is the ch347 back end's USB seam for tests: it counts the traffic and
// can record every OUT transfer. Calls on several boards may come from
// several threads; the bus takes them one at a time.
//
// Each board keeps a modelled clock (model_clock.h) on the CH347's timing
// row of its settings' profile, whose SPI clock follows the configuration
// frames the board gets:
// every transfer costs its high-speed bus time and round trip, every SPI
// byte its time at the chosen clock, queued transfers overlap
// (usb_schedule.h), and the chip is busy for its datasheet's times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_device.h"
#include "devices/sim/ch347_sim_settings.h"
#include "devices/sim/model_clock.h"
#include "devices/sim/sim_programmer.h"
#include "devices/usb/ch347_protocol.h"
#include "devices/usb/usb_access.h"

namespace brevix::sim {

class SimCh347Usb final : public usb::UsbAccess {
 public:
  using SettingsSource = std::function<Ch347SimSettings()>;

  explicit SimCh347Usb(SettingsSource settings = ch347SimSettingsFromEnvironment);
  ~SimCh347Usb() override;
  SimCh347Usb(const SimCh347Usb&) = delete;
  SimCh347Usb& operator=(const SimCh347Usb&) = delete;

  int count(usb::UsbId id) override;
  // The handle must not outlive the bus.
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId id, int index, usb::UsbStatus& status) override;

  const UsbTraffic& traffic() const { return traffic_; }
  void resetTraffic() { traffic_ = {}; }
  void recordOutTransfers(bool on) { recording_ = on; }
  const std::vector<std::vector<std::uint8_t>>& outTransfers() const { return recorded_; }

  bool kernelDriverBound(std::size_t board = 0) const;
  bool interfaceClaimed(std::size_t board = 0) const;
  const Ch347Device& device(std::size_t board = 0) const;
  SpiFlashChip* chip(std::size_t board = 0);
  // The board's modelled cost since it was plugged in.
  ModelFigures figures(std::size_t board = 0) const;
  // The SPI clock its last configuration frame set, in Hz.
  double spiHz(std::size_t board = 0) const;
  // Its timing row, at that clock.
  ProgrammerTiming timing(std::size_t board = 0) const;

 private:
  friend class SimUsbHandle<SimCh347Usb>;
  using Handle = SimUsbHandle<SimCh347Usb>;
  struct Board;

  static constexpr std::uint8_t kBulkOut = usb::ch347::kBulkOut;
  static constexpr std::uint8_t kBulkIn = usb::ch347::kBulkIn;
  static constexpr const char* kReportTag = "ch347";
  static std::string reportPath() { return ch347SimReportPath(); }
  int spiInterface() const { return spiInterfaceOf(model_); }
  usb::UsbId usbId() const { return {usb::ch347::kVendorId, productIdOf(model_)}; }
  // The SPI function answers no vendor request.
  bool answerControlIn(std::uint8_t, std::uint8_t, std::uint8_t*, std::size_t, std::size_t& got) const {
    got = 0;
    return false;
  }

  // A pulled plug ends the devices and their handles; a plug put back (or
  // another model) brings fresh devices.
  bool present();
  void runOut(Board& board, const std::uint8_t* data, std::size_t n, ExchangeSchedule& schedule);
  void runFrame(Board& board, const std::uint8_t* frame, std::size_t n,
                ExchangeSchedule& schedule);
  usb::UsbStatus takeReply(Board& board, std::uint8_t* into, std::size_t capacity, std::size_t& got);

  SettingsSource source_;
  std::recursive_mutex lock_;
  Ch347SimSettings settings_;
  std::vector<std::unique_ptr<Board>> boards_;
  bool plugged_ = false;
  Ch347Model model_ = Ch347Model::T;
  UsbTraffic traffic_;
  bool recording_ = false;
  std::vector<std::vector<std::uint8_t>> recorded_;
};

}  // namespace brevix::sim
