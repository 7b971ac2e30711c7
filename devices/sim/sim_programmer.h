// One simulated programmer: a socket.
//
// The socket holds the chip whose file the settings name, and notices when
// that file disappears or is replaced, or the settings name another part;
// an empty socket is a floating bus.
#pragma once

#include <memory>
#include <string>

#include "devices/sim/sim_settings.h"
#include "devices/sim/spi_device.h"
#include "devices/sim/spi_flash_chip.h"

namespace brevix::sim {

class SimProgrammer {
 public:
  // With a clock the chips it holds take their busy times on it.
  explicit SimProgrammer(BusyPolls busy = {}, SpiClock* clock = nullptr)
      : busy_(busy), clock_(clock) {}

  static bool attached(const SimSettings& settings) { return settings.plugged; }

  // What the programmer's SPI pins reach now. Valid until the next call.
  SpiDevice& socket(const SocketSettings& settings);
  // The chip found by the last socket() call, or null.
  SpiFlashChip* chip() { return chip_.get(); }

 private:
  bool holds(const SocketSettings& settings, const FileIdentity& identity) const;
  void insert(const SocketSettings& settings);

  BusyPolls busy_;
  SpiClock* clock_;
  std::unique_ptr<SpiFlashChip> chip_;
  SocketSettings inserted_;
  std::string refused_;  // last refusal reported, so it is said once
  FloatingBus empty_;
};

}  // namespace brevix::sim
