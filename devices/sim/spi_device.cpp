#include "devices/sim/spi_device.h"

#include <cstring>

namespace brevix::sim {

void transact(SpiDevice& device, const std::uint8_t* mosi, std::uint8_t* miso,
              std::size_t n) {
  device.select();
  device.transfer(mosi, miso, n);
  device.deselect();
}

void ChipSelectLine::changed(bool wasLow, bool isLow, SpiDevice& pins) {
  if (!wasLow && isLow) {
    pins.select();
    selected_ = &pins;
  } else if (wasLow && !isLow) {
    if (selected_ == &pins) pins.deselect();
    selected_ = nullptr;
  }
}

void FloatingBus::transfer(const std::uint8_t*, std::uint8_t* miso, std::size_t n) {
  if (miso != nullptr && n > 0) std::memset(miso, 0xFF, n);
}

}  // namespace brevix::sim
