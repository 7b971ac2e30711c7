// The 25-series flash layer: what a programmer does over its SPI transport
// to identify a chip (JEDEC id, SFDP, RES), address it (3 bytes, native
// 4-byte commands, 4-byte mode or the bank register), read it, program it
// (page program, or SST's AAI words) and erase it, and read and write its
// status registers. Every back end uses it, through the session of each
// handle (flash_session.h): the simulated programmer's and every USB
// programmer's. Every wait for the chip is a bounded status poll, and no
// page is sent again once the chip took it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/chips/chip_table.h"
#include "devices/chips/sfdp.h"
#include "devices/ostrave/spi_transport.h"

namespace brevix::ostrave {

// The chip in the socket as identification found it.
struct FlashChip {
  enum class Source : std::uint8_t { Table, Sfdp, Signature, IdOnly };

  std::uint32_t jedecId = 0;      // 0 when only RES answered
  chips::ChipInfo info{};         // the facts used; size 0 when not known
  Source source = Source::IdOnly;

  bool inTable() const { return source == Source::Table; }
  bool sizeKnown() const { return info.size != 0; }
};

// Why a flash operation stopped.
enum class FlashFailure : std::uint8_t {
  None,
  Link,          // the transport failed
  NoChip,        // the bus floats
  WriteEnable,   // the chip did not take the write enable
  Busy,          // the chip stayed busy past the limit
  Unsupported,   // the chip cannot do what was asked
  StatusKept,    // a status write did not change the register
  NotStarted,    // the chip took the command but never went busy (protected?)
  EraseFailed,   // the chip's own flag says that its erase failed
};

class SpiFlash {
 public:
  explicit SpiFlash(SpiTransport& link) : link_(link) {}

  // Null when no chip answers.
  std::optional<FlashChip> identify();

  // Queued to ride with the next exchange.
  void queueJedecId(std::array<std::uint8_t, 3>& into);
  void queueStatus(const chips::ChipInfo& chip, std::array<std::uint8_t, 3>& into);
  // Sends what is queued (and the 4-byte set-up of the call).
  bool flush() { return link_.flush(); }

  // Waits until a chip found busy is done.
  FlashFailure settle(const chips::ChipInfo& chip);
  // Reads `n` bytes at `address`; whatever is queued goes with the first
  // exchange.
  bool read(const chips::ChipInfo& chip, std::uint64_t address, std::uint8_t* out,
            std::size_t n);
  // Programs and reads the bytes back into `back`, which must hold `n`
  // (null: no read-back, for cells the caller knows erased), and the JEDEC
  // id into `idAfter` after the last page. Pages of all 0xFF are left as
  // they are: a program cannot set bits. Unerased cells fail silently on
  // the chip: the caller compares.
  FlashFailure program(const chips::ChipInfo& chip, std::uint64_t address,
                       const std::uint8_t* data, std::size_t n, std::uint8_t* back,
                       std::array<std::uint8_t, 3>* idAfter);
  // Erases the whole chip and waits until its status says it finished,
  // then asks its erase-fail flag where it has one. NotStarted when the
  // chip never went busy: only reading it back can tell what it holds.
  FlashFailure eraseChip(const chips::ChipInfo& chip);
  // Status registers, SR1 in bits 0..7; nullopt on a link failure.
  std::optional<std::uint32_t> readStatus(const chips::ChipInfo& chip);
  // Writes the writable bits of `status` and checks that they took.
  FlashFailure writeStatus(const chips::ChipInfo& chip, std::uint32_t status, bool volatileBits);
  // Leaves 4-byte mode or bank 1 and up, for a chip that the next program
  // addresses with three bytes.
  void leave(const chips::ChipInfo& chip);
  // Forgets the chip's address state; a new library call begins.
  void beginCall() { bank_.reset(); modeEntered_ = false; }
  // Where the last program or erase failed.
  std::uint64_t failedAt() const { return failedAt_; }
  // Whether the library knows a way past 16 MiB on this chip; without one,
  // an address above it would wrap onto the chip's start.
  static bool reachesPastThreeBytes(const chips::ChipInfo& chip) {
    return addressingOf(chip) != Addressing::Three;
  }

 private:
  enum class Addressing : std::uint8_t { Three, Native, Mode, Bank };

  struct Page {
    std::uint64_t address;
    const std::uint8_t* data;
    std::size_t n;
  };

  static Addressing addressingOf(const chips::ChipInfo& chip);
  void queueWriteEnable();
  // One addressed command: opcode, address in the chip's way, then `tail`
  // out and `inCount` bytes in.
  void queueAddressed(const chips::ChipInfo& chip, std::uint8_t opcode3, std::uint8_t opcode4,
                      std::uint64_t address, const std::uint8_t* tail, std::size_t tailCount,
                      std::uint8_t* in, std::size_t inCount);
  // What rides with the last exchange of a program: the id and the
  // read-back.
  struct Tail {
    std::uint64_t address;
    std::size_t n;
    std::uint8_t* back;
    std::array<std::uint8_t, 3>* idAfter;
  };

  void prepareAddressing(const chips::ChipInfo& chip, std::uint64_t address);
  void queueStatusReads(std::uint8_t* into, std::size_t n);
  std::size_t batchSize(const chips::ChipInfo& chip, const std::vector<Page>& pending) const;
  FlashFailure programExchange(const chips::ChipInfo& chip, std::vector<Page>& pending,
                               const Tail& tail, bool& tailDone);
  bool queueTail(const chips::ChipInfo& chip, const Tail& tail);
  FlashFailure finishTail(const chips::ChipInfo& chip, const Tail& tail);
  std::size_t pageStatusReads(const chips::ChipInfo& chip);
  void learnPageTime(std::size_t busyReads);
  void pageOverran(const chips::ChipInfo& chip);
  std::size_t readsFor(std::chrono::nanoseconds time) const;
  FlashFailure programAai(const chips::ChipInfo& chip, std::uint64_t address,
                          const std::uint8_t* data, std::size_t n);
  FlashFailure programByte(const chips::ChipInfo& chip, std::uint64_t address,
                           std::uint8_t value);
  // Polls until the chip is idle, within `limit` of real time and of the
  // device time the polls themselves took; each poll is sized for what
  // remains of `expected`. A status that shows `failMask` ends it.
  FlashFailure waitReady(std::chrono::milliseconds limit,
                         std::chrono::nanoseconds expected = {}, std::uint8_t failMask = 0);
  std::optional<chips::SfdpFacts> readSfdp();

  SpiTransport& link_;
  // Status bytes read after each page: from the chip's typical time, then
  // the longest busy time seen; doubled when a page outlasts them.
  std::uint32_t timedChip_ = 0;  // the JEDEC id they were learnt on
  std::size_t pageReads_ = 0;    // 0 until known
  std::size_t longestBusy_ = 0;
  std::uint64_t failedAt_ = 0;
  // Status reads that cover an AAI word; 0 until the first word shows it.
  std::size_t aaiStatusReads_ = 0;
  std::optional<std::uint8_t> bank_;
  bool modeEntered_ = false;
};

// The longest a program or erase may take before the chip counts as stuck.
std::chrono::milliseconds pageProgramLimit(const chips::ChipInfo& chip);
std::chrono::milliseconds chipEraseLimit(const chips::ChipInfo& chip);

}  // namespace brevix::ostrave
