// A USB bus with simulated CH341As on it (sim_usb_bus.h), one per chip
// path of the settings: the ch341a back end's USB seam for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/sim/ch341a_device.h"
#include "devices/sim/ch341a_sim_settings.h"
#include "devices/sim/model_timing.h"
#include "devices/sim/sim_usb_bus.h"

namespace brevix::sim {

class SimCh341aUsb final : public SimUsbBus {
 public:
  using SettingsSource = std::function<Ch341aSimSettings()>;

  explicit SimCh341aUsb(SettingsSource settings = ch341aSimSettingsFromEnvironment);
  ~SimCh341aUsb() override;

  const Ch341aDevice& device(std::size_t board = 0) const;
  // The timing row it was plugged in with (its settings' profile).
  const ProgrammerTiming& timing(std::size_t board = 0) const;

 private:
  struct Board;

  const SimSettings& readSettings(int& variant) override;
  std::unique_ptr<SimUsbBoard> makeBoard(std::size_t index, unsigned generation) override;
  // In its mode: SPI or serial.
  usb::UsbId usbId() const override;
  int spiInterface() const override;
  // The version request, unless the settings make the clone stall it.
  bool answerControlIn(std::uint8_t requestType, std::uint8_t request, std::uint8_t* data,
                       std::size_t n, std::size_t& got) const override;
  // Not while it is mute.
  bool wired() const override;
  void runPacket(SimUsbBoard& board, const std::uint8_t* packet, std::size_t n, SpiDevice* pins,
                 ExchangeSchedule& schedule) override;
  std::optional<std::vector<std::uint8_t>> nextReply(SimUsbBoard& board, std::size_t capacity,
                                                     ExchangeSchedule& schedule) override;
  std::string reportPath() const override;

  SettingsSource source_;
  Ch341aSimSettings settings_;
};

}  // namespace brevix::sim
