// A 25-series SPI flash chip whose memory array is a file; the chip size
// is the file length (64 KiB to 128 MiB). Which part it is comes from the
// chip table: its ids (with AMIC's 7Fh before them), status registers and
// the commands that write them, erase commands (a command the part lacks
// does nothing), 4-byte addressing, SFDP, write mode (page program, or
// SST's AAI), fail flags and SST26's block locks.
//
// Two ways in: SPI transactions (SpiDevice), for programmer simulators and
// drivers, and a direct path of bulk calls for test set-up and fast
// simulators. Both keep the chip's rules: a program only clears bits, an
// erase sets bytes to 0xFF, and a write-protected range silently stays
// as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"
#include "devices/chips/spi25_commands.h"
#include "devices/sim/flash_file.h"
#include "devices/sim/model_clock.h"
#include "devices/sim/spi_device.h"

namespace brevix::sim {

// Status reads that show WIP after each operation starts, for a chip
// without a clock: small counts keep simulations fast while still forcing
// drivers to poll.
struct BusyPolls {
  int pageProgram = 2;
  int sectorErase = 3;
  int blockErase = 4;
  int chipErase = 8;
  int statusWrite = 2;
  int aaiWord = 1;
};

struct ChipOptions {
  BusyPolls busy;
  // With a clock the chip is busy for its datasheet's times (the chip
  // table's) as they pass on the clock, and `busy` does not count.
  SpiClock* clock = nullptr;
  ChipTimes times = ChipTimes::Typical;
  // Erases run their time but leave the cells as they were, and the chip
  // says so where it has an erase-fail flag.
  bool failingErase = false;
  // Page programs run their time but leave the cells as they were; a part
  // with a program-fail flag (Spansion's P_ERR) says so, and stays busy
  // until the flag is cleared.
  bool failingProgram = false;
  // Cells the chip refuses to program or erase though its status
  // registers show no protection (individual block locks).
  chips::ByteRange hiddenLock;
  // Status registers at power-on, SR1 in bits 0..7, SR2 in 8..15, SR3 in
  // 16..23; unset: the part's own power-on value.
  std::optional<std::uint32_t> status;
  // The JEDEC id of the part; unset: the Winbond part of the file's size.
  // An id the table lacks makes a generic part of the file's size.
  std::optional<std::uint32_t> jedecId;
  // False: the part does not answer SFDP even if it has it.
  bool sfdp = true;
  // A part of the caller's own (tests of a way the table has no part for);
  // it wins over `jedecId` and must match the file's size.
  const chips::ChipInfo* part = nullptr;
};

// A power of two from 64 KiB to 128 MiB.
bool isValidChipSize(std::uint64_t size);
// The part a chip file of `size` stands for under `options`; null with the
// reason in `error` when the id names a part of another size.
std::optional<chips::ChipInfo> partFor(std::uint64_t size, const ChipOptions& options,
                                       std::string* error);

class SpiFlashChip final : public SpiDevice {
 public:
  static std::unique_ptr<SpiFlashChip> open(const std::string& path,
                                            const ChipOptions& options, std::string* error);

  const chips::ChipInfo& part() const { return part_; }
  std::uint64_t size() const { return part_.size; }
  std::uint8_t signature() const { return part_.signature; }
  std::uint32_t jedecId() const { return part_.jedecId; }
  const FileIdentity& identity() const { return file_->identity(); }
  // The status registers as status reads would show them (WIP, WEL and
  // SST's AAI included), without counting as a poll.
  std::uint32_t status() const;
  bool busy() const;
  bool inFourByteMode() const { return fourByteMode_; }
  std::uint8_t bank() const { return bank_; }

  void select() override;
  void transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) override;
  void deselect() override;

  // Direct path. It ignores WIP and needs no write enable. A range that
  // leaves the chip is refused whole (false, nothing done).
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  bool program(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
  bool erase(std::uint64_t offset, std::uint64_t n);
  // Like the chip-erase instruction: refused while any block is protected.
  bool eraseAll();
  // Sets the writable status bits (the layout's).
  void setStatus(std::uint32_t status);

  // Pages programmed again since their last erase (chips with internal ECC
  // forbid it), and page programs that ran.
  std::uint64_t reprogrammedPages() const { return reprogrammed_; }
  std::uint64_t pagePrograms() const { return pagePrograms_; }

 private:
  SpiFlashChip(std::unique_ptr<FlashFile> file, const chips::ChipInfo& part,
               const ChipOptions& options);

  enum class Phase : std::uint8_t { Ignored, Header, Data };

  bool fits(std::uint64_t offset, std::uint64_t n) const;
  bool forEachOpenPiece(std::uint64_t offset, std::uint64_t n,
                        const std::function<bool(std::uint64_t, std::uint64_t)>& action);
  chips::ByteRange protectedNow() const;
  // Protected now by the status registers or by a hidden lock.
  bool locked(std::uint64_t offset, std::uint64_t n) const;
  const chips::ProtectionLayout& layout() const { return *part_.protection; }
  bool accepts(std::uint8_t opcode) const;
  // One of the part's erase commands: the bytes it erases (0: the whole
  // chip), and whether it takes four address bytes whatever the mode.
  struct Erase {
    std::uint32_t size;
    bool four;
  };
  std::optional<Erase> eraseOf(std::uint8_t opcode) const;
  // 50h enables a status write (else it may be a page erase).
  bool usesEwsr() const;
  int addressBytesOf(std::uint8_t opcode) const;
  std::uint64_t dataStart() const;
  bool bulkData() const;
  std::uint8_t shift(std::uint8_t in);
  std::uint8_t statusByte(int reg) const;
  std::uint8_t pollStatus(int reg);
  // Bytes from here on that a status read answers alike; 0: byte by byte.
  std::size_t timedStatusRun(std::size_t left);
  void collectAddress(std::uint8_t in);
  std::uint64_t memoryAddress() const;
  void readData(std::uint8_t* miso, std::size_t n);
  void readSfdp(std::uint8_t* miso, std::size_t n);
  void loadData(const std::uint8_t* mosi, std::size_t n);
  void execute();
  bool writeEnabled() const { return (status_ & kWel) != 0; }
  void finishPageProgram();
  void programByte();
  void programAaiWord();
  void writeStatus(int firstRegister, bool volatileWrite);
  void eraseUnit(std::uint64_t unit);
  void eraseAligned(std::uint64_t unit, int busyPolls, const chips::BusyTime& time);
  void eraseCells(std::uint64_t offset, std::uint64_t n);
  void eraseChip();
  void startBusy(int polls, const chips::BusyTime& time);
  Nanos pinTime() const;
  // An operation whose time has passed ends: WIP and WEL drop.
  void settle();
  void refuse() { status_ &= ~kWel; }
  void notePageProgram(std::uint64_t page);
  void noteErased(std::uint64_t offset, std::uint64_t n);
  bool failFlagInStatus() const;
  bool stuckOnFailure() const;
  std::uint8_t failFlags() const;

  static constexpr std::uint32_t kWel = 0x02;

  std::unique_ptr<FlashFile> file_;
  chips::ChipInfo part_;
  BusyPolls busyPollCounts_;
  std::vector<std::uint8_t> sfdp_;
  std::uint32_t status_;  // writable bits and WEL; WIP and AAI come from the state
  int busyPolls_ = 0;
  SpiClock* clock_;
  ChipTimes times_;
  bool failingErase_;
  bool failingProgram_;
  chips::ByteRange hiddenLock_;
  // SST26's block-protection register: every block locked from power-on
  // until the global unlock (98h).
  bool blockLocked_;
  Nanos busyUntil_ = 0;
  bool timedBusy_ = false;
  std::uint64_t transferByte_ = 0;  // the byte being clocked, from the clock's now
  bool eraseFailed_ = false;
  bool programFailed_ = false;
  std::vector<bool> programmed_;  // per page, since its last erase
  std::uint64_t reprogrammed_ = 0;
  std::uint64_t pagePrograms_ = 0;
  bool fourByteMode_ = false;
  std::uint8_t bank_ = 0;
  bool volatileEnabled_ = false;  // 50h came just before
  bool aai_ = false;
  std::uint64_t aaiAddress_ = 0;

  // The transaction in progress.
  bool selected_ = false;
  Phase phase_ = Phase::Header;
  std::uint8_t opcode_ = 0;
  spi25::CommandLayout layout_;
  std::uint64_t count_ = 0;  // bytes shifted in, opcode included
  int addressBytes_ = 0;
  std::uint32_t address_ = 0;
  std::uint64_t cursor_ = 0;
  std::vector<std::uint8_t> data_;  // bytes after the header: page, status or register values
  bool volatileWrite_ = false;
};

}  // namespace brevix::sim
