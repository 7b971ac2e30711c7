// The CH341A tools' traffic. Figures in the comments are the sources'.
#include <algorithm>

#include "bench/devices/peer_traffic.h"

namespace brevix::bench {
namespace {

using sim::HostQueue;
using sim::ModelClock;
using sim::ProgrammerTiming;

constexpr Nanos kUs = sim::kNanosPerMicrosecond;
constexpr std::uint32_t kPage = 256;
// A UIO sub-command takes about 0.75 us on the device (flashrom's note).
constexpr Nanos kPinStep = 750;

Nanos statusByteAt(const ModelClock& clock, Nanos streamBegins) {
  return streamBegins + sim::spiByteTime(clock.timing());  // the byte after the opcode
}

// ---- flashrom 1.2 ---------------------------------------------------------------------
//
// Every SPI command is one call: a pin packet that raises chip select,
// holds it (two steps, or the delay stored since the last command, 4/3 of
// a step a microsecond) and lowers it, then the command and its reply
// bytes in stream packets, all in one OUT transfer, with up to 32 IN
// transfers of 31 bytes kept queued. Reads go 4 KiB a command (03h and a
// 3-byte address); a page is a write enable, the page program and status
// reads until WIP clears, 10 us stored between them; chip select rises at
// the next command's pin packet.

constexpr HostQueue kFlashromQueue{32};
constexpr std::uint32_t kFlashromReadChunk = 4096;
constexpr Nanos kFlashromPollDelay = 10 * kUs;

struct Command {
  Nanos csRise;
  Nanos firstByte;
};

Command flashromCommand(ModelClock& clock, std::size_t bytes, Nanos storedDelay = 0) {
  Ch341aCall call(clock, kFlashromQueue);
  std::size_t holdSteps = storedDelay > 0 ? static_cast<std::size_t>(storedDelay / kUs * 4 / 3) : 2;
  Nanos rise = call.pins(32, static_cast<Nanos>(holdSteps + 2) * kPinStep);
  Nanos first = call.stream(bytes);
  call.done();
  return {rise, first};
}

void flashromReadAll(ModelClock& clock, std::uint32_t size) {
  for (std::uint32_t at = 0; at < size; at += kFlashromReadChunk) {
    flashromCommand(clock, 4 + std::min(kFlashromReadChunk, size - at));
  }
}

}  // namespace

Nanos flashromRead(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  flashromReadAll(clock, size);
  return clock.hostNow();
}

// -w: the old contents first, then every page (no erase: the chip is
// blank); its verify is a run of its own.
Nanos flashromWrite(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  flashromReadAll(clock, size);
  for (std::uint32_t at = 0; at < size; at += kPage) {
    flashromCommand(clock, 1);
    flashromCommand(clock, 4 + kPage);
    Command poll = flashromCommand(clock, 2);
    chip.programFrom(poll.csRise);
    while (chip.busyAt(statusByteAt(clock, poll.firstByte))) {
      poll = flashromCommand(clock, 2, kFlashromPollDelay);
    }
  }
  return clock.hostNow();
}

// ---- SNANDer 1.7.8 and IMSProg 1.1.10 -------------------------------------------------
//
// IMSProg's SPI code is SNANDer's. Chip select is a call of its own: an
// 8-byte pin packet (five raises, a drop, the directions) with no reply.
// Each piece of a command is a call too: a 32-byte packet of zeros the
// device does not act on, then the stream packets, up to 32 IN transfers
// kept queued. A status read is a select, the opcode, the byte, a
// deselect; waiting for the chip reads it until WIP, WEL and the error bit
// are clear, sleeping 500 us after each busy one. A page: wait, write
// enable, a status read (the unprotect check), select, the opcode and the
// three address bytes one call each, the 256 bytes, deselect.

namespace {

constexpr HostQueue kSnanderQueue{32};
constexpr std::uint32_t kSnanderSector = 64 * 1024;  // W25Q32BV, W25Q64BV in its table
constexpr Nanos kSnanderPollSleep = 500 * kUs;

Nanos snanderSelect(ModelClock& clock) {
  Ch341aCall call(clock, kSnanderQueue);
  Nanos at = call.pins(8, 7 * kPinStep);
  call.done();
  return at;
}

Nanos snanderPiece(ModelClock& clock, std::size_t bytes) {
  Ch341aCall call(clock, kSnanderQueue);
  call.ignored(32);
  Nanos first = call.stream(bytes);
  call.done();
  return first;
}

// The status byte's clock time.
Nanos snanderStatus(ModelClock& clock) {
  snanderSelect(clock);
  snanderPiece(clock, 1);
  Nanos at = snanderPiece(clock, 1);
  snanderSelect(clock);
  return at;
}

void snanderWaitReady(ModelClock& clock, const ReplayChip& chip) {
  while (chip.busyAt(snanderStatus(clock))) hostWaits(clock, kSnanderPollSleep);
}

void snanderCommand(ModelClock& clock, std::size_t opcodeAndAddress) {
  snanderSelect(clock);
  for (std::size_t i = 0; i < opcodeAndAddress; ++i) snanderPiece(clock, 1);
}

void snanderReadRange(ModelClock& clock, std::uint32_t from, std::uint32_t size) {
  for (std::uint32_t at = from; at < from + size; at += kSnanderSector) {
    snanderCommand(clock, 4);
    snanderPiece(clock, std::min(kSnanderSector, from + size - at));
    snanderSelect(clock);
  }
}

void snanderWritePages(ModelClock& clock, ReplayChip& chip, std::uint32_t from, std::uint32_t size) {
  snanderWaitReady(clock, chip);
  for (std::uint32_t at = from; at < from + size; at += kPage) {
    snanderWaitReady(clock, chip);
    snanderCommand(clock, 1);  // write enable
    snanderSelect(clock);
    snanderStatus(clock);      // the unprotect check
    snanderCommand(clock, 4);
    snanderPiece(clock, kPage);
    chip.programFrom(snanderSelect(clock));
  }
  snanderCommand(clock, 1);  // write disable
  snanderSelect(clock);
}

}  // namespace

Nanos snanderRead(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  snanderWaitReady(clock, chip);
  snanderReadRange(clock, 0, size);
  return clock.hostNow();
}

Nanos snanderWrite(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  snanderWritePages(clock, chip, 0, size);
  return clock.hostNow();
}

// IMSProg calls the same code a block (64 KiB for these parts) at a time,
// each call waiting for the chip first.
namespace {
constexpr std::uint32_t kImsprogBlock = 64 * 1024;
}  // namespace

Nanos imsprogRead(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  for (std::uint32_t at = 0; at < size; at += kImsprogBlock) {
    snanderWaitReady(clock, chip);
    snanderReadRange(clock, at, kImsprogBlock);
  }
  return clock.hostNow();
}

Nanos imsprogWrite(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  for (std::uint32_t at = 0; at < size; at += kImsprogBlock) {
    snanderWritePages(clock, chip, at, kImsprogBlock);
  }
  return clock.hostNow();
}

// ---- ch341prog ------------------------------------------------------------------------
//
// Small commands are synchronous transfers, one at a time: a 4-byte pin
// packet that lowers chip select, each stream packet written then its
// reply read, a 3-byte pin packet that raises it. A read sends up to 8 KiB
// of packets in one OUT transfer (a pin packet, then 255 stream packets:
// the command, 3 address bytes and 7901 bytes), keeping a single IN
// transfer handed over and handing the next over when it ends. A page
// goes the same way (a pin packet and nine stream packets), between a
// write enable and a write disable, then status reads until the register
// reads 0, 100 us of event handling after each.

namespace {

constexpr std::uint32_t kCh341progReadPayload = 8192 - 32 - 256 + 1 - 4;
constexpr Nanos kCh341progPollWait = 100 * kUs;

Nanos ch341progPins(ModelClock& clock, std::size_t bytes) {
  Ch341aCall call(clock);
  Nanos at = call.pins(bytes);
  call.done();
  return at;
}

// ch341SpiStream; the first byte's clock time.
Nanos ch341progStream(ModelClock& clock, std::size_t bytes) {
  ch341progPins(clock, 4);
  Nanos first = -1;
  for (std::size_t done = 0; done < bytes; done += 31) {
    Ch341aCall call(clock, HostQueue{1, true});
    Nanos at = call.stream(std::min<std::size_t>(31, bytes - done));
    call.done();
    if (first < 0) first = at;
  }
  ch341progPins(clock, 3);
  return first;
}

// The big transfer: a pin packet, then `bytes` of stream packets.
void ch341progBulk(ModelClock& clock, std::size_t bytes) {
  Ch341aCall call(clock, HostQueue{1});
  call.pins(32);
  call.stream(bytes);
  call.done();
}

}  // namespace

Nanos ch341progRead(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  for (std::uint32_t at = 0; at < size; at += kCh341progReadPayload) {
    ch341progBulk(clock, 4 + std::min(kCh341progReadPayload, size - at));
    ch341progPins(clock, 3);
  }
  return clock.hostNow();
}

Nanos ch341progWrite(const ProgrammerTiming& timing, std::uint32_t size) {
  ModelClock clock(timing);
  ReplayChip chip(size);
  for (std::uint32_t at = 0; at < size; at += kPage) {
    ch341progStream(clock, 1);
    ch341progBulk(clock, 4 + kPage);
    chip.programFrom(ch341progPins(clock, 3));
    ch341progStream(clock, 1);
    while (chip.busyAt(statusByteAt(clock, ch341progStream(clock, 2)))) {
      hostWaits(clock, kCh341progPollWait);
    }
  }
  return clock.hostNow();
}

}  // namespace brevix::bench
