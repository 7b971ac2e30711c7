// ch347-nor-prog's traffic on a CH347 (its latest source: 128 KiB a read
// command, SPI at 60 MHz). Every transfer is synchronous: a frame written,
// then, where the device answers, its answer read with a 512-byte IN
// transfer (the rest of a longer frame would take a second one). Chip
// select is a frame of its own (13 bytes, no answer); a write (C4h) is
// answered with a status; a read (C3h) with frames of data.
// Reads: select, the fast-read command and its address and dummy byte,
// the read, deselect. A page: a write enable (select, C4h, deselect), then
// select, the opcode and address, the 256 bytes, deselect (the program
// starts), then status reads (select, a 2-byte full-duplex frame, C2h,
// deselect) until WIP clears.
#include <algorithm>

#include "bench/devices/peer_traffic.h"

namespace brevix::bench {
namespace {

using sim::ExchangeSchedule;
using sim::HostQueue;
using sim::ModelClock;
using sim::ProgrammerTiming;

constexpr std::size_t kHeader = 3;
constexpr std::size_t kFirstIn = 512;
constexpr std::uint32_t kAnswerPayload = 507;
constexpr std::uint32_t kReadCommand = 128 * 1024;
constexpr std::uint32_t kPage = 256;
constexpr double kToolClockHz = 60e6;
// A synchronous write, then the answer read.
constexpr HostQueue kWriteThenRead{1, true};

ProgrammerTiming atToolClock(const ProgrammerTiming& row) {
  ProgrammerTiming t = row;
  t.spiHz = kToolClockHz;
  return t;
}

// When chip select changed.
Nanos chipSelect(ModelClock& clock) {
  ExchangeSchedule call(clock);
  Nanos at = call.run(kHeader + 10, 0, 0);
  call.finish();
  return at;
}

// C4h or C2h of `n` bytes and its answer; when its first byte is clocked.
Nanos frameAnswered(ModelClock& clock, std::size_t n, std::size_t answer) {
  ExchangeSchedule call(clock, kWriteThenRead);
  Nanos at = call.run(kHeader + n, sim::spiTime(clock.timing(), n), answer);
  call.inTransfers({kFirstIn});
  call.finish();
  return at;
}

Nanos write(ModelClock& clock, std::size_t n) { return frameAnswered(clock, n, kHeader + 1); }

// C3h: the device answers in frames of up to 507 bytes, one a packet
// (as flashrom's reader takes them), which the tool reads one synchronous
// IN transfer each.
void read(ModelClock& clock, std::uint32_t n) {
  ExchangeSchedule call(clock, kWriteThenRead);
  call.run(kHeader + 4, 0, 0);
  for (std::uint32_t done = 0; done < n; done += kAnswerPayload) {
    std::size_t piece = std::min(kAnswerPayload, n - done);
    call.produce(sim::spiTime(clock.timing(), piece), kHeader + piece);
  }
  call.finish();
}

}  // namespace

Nanos ch347norprogRead(const ProgrammerTiming& row, std::uint32_t size) {
  const ProgrammerTiming timing = atToolClock(row);
  ModelClock clock(timing);
  for (std::uint32_t at = 0; at < size; at += kReadCommand) {
    chipSelect(clock);
    write(clock, 5);
    read(clock, std::min(kReadCommand, size - at));
    chipSelect(clock);
  }
  return clock.hostNow();
}

Nanos ch347norprogWrite(const ProgrammerTiming& row, std::uint32_t size) {
  const ProgrammerTiming timing = atToolClock(row);
  ModelClock clock(timing);
  ReplayChip chip(size);
  for (std::uint32_t at = 0; at < size; at += kPage) {
    chipSelect(clock);
    write(clock, 1);
    chipSelect(clock);
    chipSelect(clock);
    write(clock, 4);
    write(clock, kPage);
    chip.programFrom(chipSelect(clock));
    for (bool busy = true; busy;) {
      chipSelect(clock);
      Nanos status = frameAnswered(clock, 2, kHeader + 2) + sim::spiByteTime(timing);
      chipSelect(clock);
      busy = chip.busyAt(status);
    }
  }
  return clock.hostNow();
}

}  // namespace brevix::bench
