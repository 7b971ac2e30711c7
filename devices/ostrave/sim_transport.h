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
  // The count of writes the programmer's handles share.
  void shareWrites(std::uint64_t& writes) { writes_ = &writes; }

  void queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
             std::size_t inCount) override;
  bool flush() override { return true; }
  bool failed() const override { return false; }
  std::size_t readChunk() const override { return 64 * 1024; }
  // The simulated chip counts polls, not time: a few are enough.
  std::size_t statusReadsPerPage() const override { return 4; }
  std::chrono::nanoseconds spiByteTime() const override { return {}; }
  std::uint64_t& writeCount() override { return *writes_; }

 private:
  std::uint64_t ownWrites_ = 0;
  std::uint64_t* writes_ = &ownWrites_;
  sim::SpiDevice* socket_ = &floating_;
  sim::FloatingBus floating_;
};

}  // namespace brevix::ostrave
