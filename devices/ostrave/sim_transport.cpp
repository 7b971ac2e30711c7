/*
 * Sends the command and clocks in the reply under one chip select, so the chip sees one
 * transaction.
 */
#include "devices/ostrave/sim_transport.h"

namespace brevix::ostrave {

void SimTransport::queue(const std::uint8_t* out, std::size_t outCount, std::uint8_t* in,
                         std::size_t inCount) {
  socket_->select();
  socket_->transfer(out, nullptr, outCount);
  socket_->transfer(nullptr, in, inCount);
  socket_->deselect();
}

}  // namespace brevix::ostrave
