// The 25-series flash layer: what a programmer does over its SPI transport
// to identify a chip (JEDEC id, SFDP, RES), address it (3 bytes, native
// 4-byte commands, 4-byte mode or the bank register), read it, program it
// (page program, or SST's AAI words) and erase it (the whole chip, or a
// range by the chip's own erase commands), and read and write its status
// registers. Every back end uses it, through the session of each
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

// A status or id of all ones comes from a floating bus, not from a chip.
inline constexpr std::uint8_t kFloatingBus = 0xFF;

// The chip in the socket as identification found it.
struct FlashChip {
  enum class Source : std::uint8_t { Table, Sfdp, Signature, IdOnly };

  std::uint32_t jedecId = 0;      // 0 when only RES answered
  // The first three bytes the chip answers 9Fh with: the id, or AMIC's
  // 7Fh and the first two; what a later 9Fh must answer for the same chip.
  std::uint32_t answer = 0;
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
  ProgramFailed, // the chip's own flag says that a page program failed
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
  // Erases the whole chip, by its chip erase where it has one, else by
  // its largest erases (dies, blocks), and waits until its status says
  // each finished, then asks its erase-fail flag where it has one.
  // NotStarted when the chip erase never went busy: only reading it back
  // can tell what it holds (failedAt() tells where a block erase did not
  // start on cells that are not blank).
  FlashFailure eraseChip(const chips::ChipInfo& chip);
  // Erases [address, address + length) by the cheapest mix of the chip's
  // erases (erase_plan.h); Unsupported when they cannot cover it exactly.
  // An erase that never went busy on cells that read blank counts as done.
  FlashFailure eraseRange(const chips::ChipInfo& chip, std::uint64_t address,
                          std::uint64_t length);
  // Status registers, SR1 in bits 0..7; nullopt on a link failure.
  std::optional<std::uint32_t> readStatus(const chips::ChipInfo& chip);
  // Writes the writable bits of `status` and checks that they took: 01h
  // with the registers it carries, then each other register that changes
  // by its own command (31h, 11h) where the chip has one.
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

  // The SFDP tables a chip answers: the basic one, and the 4-byte
  // instruction table where it has one.
  struct Sfdp {
    chips::SfdpFacts basic;
    std::optional<chips::SfdpFourByteFacts> fourByte;
  };

  static Addressing addressingOf(const chips::ChipInfo& chip);
  // How one command is addressed: as the chip is, except that a command
  // without a 4-byte twin on a chip with native ones goes through the
  // chip's mode or bank register.
  static Addressing wayOf(const chips::ChipInfo& chip, std::uint8_t opcode4);
  void queueWriteEnable();
  // SST26's global block unlock, where every block comes up locked.
  void queueUnlock(const chips::ChipInfo& chip);
  void queueClearFailure(const chips::ChipInfo& chip);
  // One addressed command: opcode, address in the chip's way, then `tail`
  // out and `inCount` bytes in.
  void queueAddressed(const chips::ChipInfo& chip, std::uint8_t opcode3, std::uint8_t opcode4,
                      std::uint64_t address, const std::uint8_t* tail, std::size_t tailCount,
                      std::uint8_t* in, std::size_t inCount);
  void queueAddressed(Addressing way, std::uint8_t opcode3, std::uint8_t opcode4,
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
  void prepareAddressing(const chips::ChipInfo& chip, std::uint64_t address, Addressing way);
  void queueStatusReads(std::uint8_t* into, std::size_t n);
  std::size_t batchSize(const chips::ChipInfo& chip, const std::vector<Page>& pending) const;
  FlashFailure programExchange(const chips::ChipInfo& chip, std::vector<Page>& pending,
                               const Tail& tail, bool& tailDone);
  bool queueTail(const chips::ChipInfo& chip, const Tail& tail);
  FlashFailure finishTail(const chips::ChipInfo& chip, const Tail& tail);
  std::size_t pageStatusReads(const chips::ChipInfo& chip);
  void pageTimesSeen(const chips::ChipInfo& chip, std::size_t reads, std::size_t overran);
  std::size_t pageReadsCap(const chips::ChipInfo& chip) const;
  std::size_t readsFor(std::chrono::nanoseconds time) const;
  FlashFailure programAai(const chips::ChipInfo& chip, std::uint64_t address,
                          const std::uint8_t* data, std::size_t n);
  FlashFailure programByte(const chips::ChipInfo& chip, std::uint64_t address,
                           std::uint8_t value);
  // A page program the chip's status flags as failed: cleared, and said.
  FlashFailure programFlagged(const chips::ChipInfo& chip, std::uint64_t address);
  // The status bit a failed program sets where the chip shows it in SR1.
  static std::uint8_t programFailBit(const chips::ChipInfo& chip);
  FlashFailure eraseStep(const chips::ChipInfo& chip, const chips::EraseCommand& command,
                         std::uint64_t address);
  bool readsBlank(const chips::ChipInfo& chip, std::uint64_t address, std::uint64_t length);
  FlashFailure writeRegister(const chips::ChipInfo& chip, std::uint8_t opcode,
                             const std::uint8_t* values, std::size_t n, bool volatileBits);
  // Polls until the chip is idle, within `limit` of real time and of the
  // device time the polls themselves took; each poll is sized for what
  // remains of `expected`. A status that shows `failMask` ends it.
  FlashFailure waitReady(std::chrono::milliseconds limit,
                         std::chrono::nanoseconds expected = {}, std::uint8_t failMask = 0,
                         FlashFailure flagged = FlashFailure::EraseFailed);
  std::optional<Sfdp> readSfdp();
  static chips::ChipInfo fromSfdp(std::uint32_t jedecId, const Sfdp& sfdp);

  SpiTransport& link_;
  // Status bytes read after each page: from the chip's typical time, then
  // the longest busy time seen; doubled when a page outlasts them, up to
  // the cap, which grows while pages outlast the cap itself.
  std::uint32_t timedChip_ = 0;  // the JEDEC id they were learnt on
  std::size_t pageReads_ = 0;    // 0 until known
  std::size_t longestBusy_ = 0;
  std::size_t pageCap_ = 0;      // 0 until a page outlasted its reads
  std::uint64_t failedAt_ = 0;
  // Status reads that cover an AAI word; 0 until the first word shows it.
  std::size_t aaiStatusReads_ = 0;
  std::optional<std::uint8_t> bank_;
  bool modeEntered_ = false;
  // 4-byte mode or a bank above 0 may still be on from an earlier call of
  // this handle (a die erase on a chip with native commands).
  bool modeLeftOn_ = false;
  bool bankLeftOn_ = false;
};

// The longest a program or erase may take before the chip counts as stuck.
std::chrono::milliseconds pageProgramLimit(const chips::ChipInfo& chip);
std::chrono::milliseconds chipEraseLimit(const chips::ChipInfo& chip);
// An erase of `size` bytes (0: the whole chip).
std::chrono::milliseconds eraseLimit(const chips::ChipInfo& chip, std::uint64_t size);

}  // namespace brevix::ostrave
