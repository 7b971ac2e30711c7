// A USB bus with simulated CH347s on it (sim_usb_bus.h), one per chip
// path of the settings: the ch347 back end's USB seam for tests.
//
// Each board's modelled clock runs on the CH347's timing row of its
// settings' profile, whose SPI clock follows the configuration frames the
// board gets: every transfer costs its high-speed bus time and round trip,
// every SPI byte its time at the chosen clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/sim/ch347_device.h"
#include "devices/sim/ch347_sim_settings.h"
#include "devices/sim/sim_usb_bus.h"

namespace brevix::sim {

class SimCh347Usb final : public SimUsbBus {
 public:
  using SettingsSource = std::function<Ch347SimSettings()>;

  explicit SimCh347Usb(SettingsSource settings = ch347SimSettingsFromEnvironment);
  ~SimCh347Usb() override;

  const Ch347Device& device(std::size_t board = 0) const;
  // The SPI clock its last configuration frame set, in Hz.
  double spiHz(std::size_t board = 0) const;
  // Its timing row, at that clock.
  ProgrammerTiming timing(std::size_t board = 0) const;

 private:
  struct Board;

  const SimSettings& readSettings(int& variant) override;
  std::unique_ptr<SimUsbBoard> makeBoard(std::size_t index, unsigned generation) override;
  // Of its model, T or F; so is its interface.
  usb::UsbId usbId() const override;
  int spiInterface() const override;
  // The device takes each packet as one frame, so a transfer of several
  // frames (or a frame cut in two) is dropped.
  void runPacket(SimUsbBoard& board, const std::uint8_t* frame, std::size_t n, SpiDevice* pins,
                 ExchangeSchedule& schedule) override;
  std::optional<std::vector<std::uint8_t>> nextReply(SimUsbBoard& board, std::size_t capacity,
                                                     ExchangeSchedule& schedule) override;
  std::string reportPath() const override;

  SettingsSource source_;
  Ch347SimSettings settings_;
};

}  // namespace brevix::sim
