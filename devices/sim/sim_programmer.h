// The simulated programmer: a plug and a socket.
//
// The socket holds the chip whose file the settings name, and notices when
// that file disappears or is replaced; an empty socket is a floating bus.
#pragma once

#include <memory>
#include <string>

#include "devices/sim/sim_settings.h"
#include "devices/sim/spi_device.h"
#include "devices/sim/spi_flash_chip.h"

namespace brevix::sim {

class SimProgrammer {
 public:
  explicit SimProgrammer(BusyPolls busy = {}) : busy_(busy) {}

  static bool attached(const SimSettings& settings) { return settings.plugged; }

  // What the programmer's SPI pins reach now. Valid until the next call.
  SpiDevice& socket(const SimSettings& settings);
  // The chip found by the last socket() call, or null.
  SpiFlashChip* chip() { return chip_.get(); }

 private:
  bool holds(const SimSettings& settings, const FileIdentity& identity) const;
  void insert(const SimSettings& settings);

  BusyPolls busy_;
  std::unique_ptr<SpiFlashChip> chip_;
  std::string chipPath_;
  std::uint8_t chipStatus_ = 0;
  std::string refused_;  // last refusal reported, so it is said once
  FloatingBus empty_;
};

}  // namespace brevix::sim
