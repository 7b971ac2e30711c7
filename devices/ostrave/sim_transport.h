// The SPI transport of the simulated programmer: each transaction runs on
// the chip in the socket at once.
#pragma once

#include "devices/ostrave/spi_transport.h"
#include "devices/sim/spi_device.h"

namespace brevix::ostrave {

class SimTransport final : public SpiTransport {
 public:
  // The socket may change between library calls.
  void attach(sim::SpiDevice& socket) { socket_ = &socket; }

  void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
             std::size_t inCount) override;
  bool flush() override { return true; }
  bool failed() const override { return false; }
  std::size_t readChunk() const override { return 64 * 1024; }
  // The simulated chip counts polls, not time: a few are enough.
  std::size_t statusReadsPerPage() const override { return 4; }

 private:
  sim::SpiDevice* socket_ = &floating_;
  sim::FloatingBus floating_;
};

}  // namespace brevix::ostrave
