// A device on an SPI bus, as the bus master sees it.
//
// Chip models implement it; programmer simulators (and host-side drivers)
// talk to a chip only through it, so any of them can drive any chip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::sim {

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;

  // Chip select low: a transaction begins.
  virtual void select() = 0;
  // Full duplex: shifts n bytes out and n bytes in. A null `mosi` sends
  // 0xFF; a null `miso` drops what comes back.
  virtual void transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) = 0;
  // Chip select high: the transaction ends, and the command it carried
  // takes effect.
  virtual void deselect() = 0;
};

// One whole transaction: select, transfer, deselect.
void transact(SpiDevice& device, const std::uint8_t* mosi, std::uint8_t* miso,
              std::size_t n);

// A programmer's chip-select line as what its SPI pins reach sees it: a
// transaction begins on the device there when the line falls, and ends
// when it rises, on that device only. The device that saw the line fall
// is only compared, never used: the socket may hold another by then,
// which may have replaced it.
class ChipSelectLine {
 public:
  // The line was low (selecting) or not, and is now.
  void changed(bool wasLow, bool isLow, SpiDevice& pins);
  // True while the line selects the device `pins` reach.
  bool selects(const SpiDevice& pins) const { return selected_ == &pins; }

 private:
  const SpiDevice* selected_ = nullptr;
};

// An empty socket: nothing drives MISO, so the pull-up reads 0xFF.
class FloatingBus final : public SpiDevice {
 public:
  void select() override {}
  void transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) override;
  void deselect() override {}
};

}  // namespace brevix::sim
