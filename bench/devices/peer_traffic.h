// Other tools' traffic on the timed model, for the calibration bench: what
// each sends per read and per page, how many transfers it keeps queued,
// how it polls the chip's status, written down from their public sources
// (flashrom 1.2 ch341a_spi.c and spi25.c, SNANDer 1.7.8, IMSProg 1.1.10,
// ch341prog, ch347-nor-prog) as a description of the transfers only.
//
// A replay drives the model's schedule directly, packet by packet, and
// keeps the chip's page program time itself: a status read shows busy
// while the byte is clocked before the program that began when chip
// select rose has had its time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/sim/model_clock.h"
#include "devices/sim/model_timing.h"
#include "devices/sim/usb_schedule.h"

namespace brevix::bench {

using sim::Nanos;

// A W25Q of `size` bytes: its page program time from the chip table.
struct ReplayChip {
  explicit ReplayChip(std::uint32_t size);
  void programFrom(Nanos csRise) { busyUntil = csRise + pageTime; }
  bool busyAt(Nanos clocked) const { return clocked < busyUntil; }

  std::uint32_t size;
  Nanos pageTime;
  Nanos busyUntil = 0;
};

// One call of a host on a modelled CH341A: its OUT packets in order, and
// the IN transfers for their replies as its queue hands them over.
class Ch341aCall {
 public:
  explicit Ch341aCall(sim::ModelClock& clock, sim::HostQueue queue = {});
  // A pin packet of `bytes` (a padded one: 32) doing `work`; when it runs.
  Nanos pins(std::size_t bytes = 32, Nanos work = 0);
  // A packet the device does not act on (a command byte of 0).
  void ignored(std::size_t bytes = 32);
  // `n` bytes clocked in stream packets of up to 31; when the first is.
  Nanos stream(std::size_t n);
  // The host sees the call done.
  void done() { schedule_.finish(); }

 private:
  sim::ModelClock& clock_;
  sim::ExchangeSchedule schedule_;
};

// The host does something else (sleeps) for `t` before its next call.
inline void hostWaits(sim::ModelClock& clock, Nanos t) { clock.hostReached(clock.hostNow() + t); }

// The modelled time of each tool's job over the whole of a chip of `size`
// bytes, on a board of `timing`; write: a blank chip, every page.
Nanos flashromRead(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos flashromWrite(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos snanderRead(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos snanderWrite(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos imsprogRead(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos imsprogWrite(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos ch341progRead(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos ch341progWrite(const sim::ProgrammerTiming& timing, std::uint32_t size);
// On a CH347 row, at 60 MHz as the tool sets it.
Nanos ch347norprogRead(const sim::ProgrammerTiming& timing, std::uint32_t size);
Nanos ch347norprogWrite(const sim::ProgrammerTiming& timing, std::uint32_t size);

}  // namespace brevix::bench
