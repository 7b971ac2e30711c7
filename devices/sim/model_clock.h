// The modelled clock of one simulated programmer: what the host and the
// device have done, in modelled time, and the traffic it took. The chip in
// the socket reads the time at its pins from it (SpiClock), so that its
// busy times pass as the bytes that poll it are clocked.
#pragma once

#include <cstdint>

#include "devices/sim/model_timing.h"

namespace brevix::sim {

// What a connection cost, as the simulator's report line gives it.
struct ModelFigures {
  Nanos elapsed = 0;  // modelled time
  std::uint64_t usbTransfers = 0;
  std::uint64_t spiBytes = 0;
  Nanos busy = 0;  // the chip's busy times started

  ModelFigures operator-(const ModelFigures& earlier) const {
    return {elapsed - earlier.elapsed, usbTransfers - earlier.usbTransfers,
            spiBytes - earlier.spiBytes, busy - earlier.busy};
  }
};

// The time a chip sees on its pins.
class SpiClock {
 public:
  virtual ~SpiClock() = default;
  // When the first byte of the bytes now being clocked starts, or when
  // chip select changes.
  virtual Nanos now() const = 0;
  virtual Nanos byteTime() const = 0;
  // The chip began an operation that keeps it busy this long.
  virtual void chipBusy(Nanos duration) = 0;
};

class ModelClock final : public SpiClock {
 public:
  // Keeps the row's address: it must outlive the clock.
  explicit ModelClock(const ProgrammerTiming& timing) : timing_(&timing) {}
  explicit ModelClock(const ProgrammerTiming&&) = delete;

  const ProgrammerTiming& timing() const { return *timing_; }
  const ModelFigures& figures() const { return figures_; }

  Nanos now() const override { return pins_; }
  Nanos byteTime() const override { return spiByteTime(*timing_); }
  void chipBusy(Nanos duration) override { figures_.busy += duration; }

  // When the host last saw a transfer end; its next one waits on that.
  Nanos hostNow() const { return figures_.elapsed; }
  void hostReached(Nanos at) { figures_.elapsed = at > figures_.elapsed ? at : figures_.elapsed; }
  // When the device's engine is done with what it was given.
  Nanos engineFree() const { return engineFree_; }
  void setEngineFree(Nanos at) { engineFree_ = at; }
  // The device clocks (or changes pins) from `at`.
  void setPins(Nanos at) { pins_ = at; }

  void countTransfers(std::uint64_t n) { figures_.usbTransfers += n; }
  void countSpiBytes(std::uint64_t n) { figures_.spiBytes += n; }

 private:
  const ProgrammerTiming* timing_;
  ModelFigures figures_;
  Nanos engineFree_ = 0;
  Nanos pins_ = 0;
};

}  // namespace brevix::sim
