// Host side of the 25-series protocol: what a programmer does on the SPI
// pins to identify, read, program and erase a chip. Every wait for the
// chip is a bounded status poll.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "devices/sim/spi_device.h"

namespace brevix::ostrave {

struct ChipIdentity {
  std::uint32_t jedecId = 0;
  std::uint8_t signature = 0;  // electronic signature, the size code
  std::uint64_t size = 0;
};

class Spi25Driver {
 public:
  explicit Spi25Driver(sim::SpiDevice& bus) : bus_(bus) {}

  // Null when no chip answers (the bus floats high or is held low).
  std::optional<ChipIdentity> identify();
  std::uint8_t readStatus();
  void read(std::uint32_t address, std::uint8_t* out, std::size_t n);
  // Page programs, each polled to its end. False when the chip refuses the
  // write enable or does not finish in time.
  bool program(std::uint32_t address, const std::uint8_t* data, std::size_t n);
  bool eraseChip(std::uint64_t chipSize);

 private:
  bool writeEnable();
  bool waitReady(std::chrono::milliseconds limit);

  sim::SpiDevice& bus_;
};

}  // namespace brevix::ostrave
