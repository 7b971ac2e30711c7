// A 25-series SPI flash chip (Winbond W25X-like) whose memory array is a
// file; the chip size is the file length.
//
// Two ways in: SPI transactions (SpiDevice), for programmer simulators and
// drivers, and a direct path of bulk calls for test set-up and fast
// simulators. Both keep the chip's rules: a program only clears bits, an
// erase sets bytes to 0xFF, and a write-protected range silently stays
// as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/sim/block_protect.h"
#include "devices/sim/flash_file.h"
#include "devices/sim/spi_device.h"

namespace brevix::sim {

// Status reads that show WIP after each operation starts: small counts keep
// simulations fast while still forcing drivers to poll.
struct BusyPolls {
  int pageProgram = 2;
  int sectorErase = 3;
  int blockErase = 4;
  int chipErase = 8;
  int statusWrite = 2;
};

struct ChipOptions {
  BusyPolls busy;
  // Status register at power-on; the block-protect, TB and SRP bits are
  // non-volatile on real chips, so a test sets them here.
  std::uint8_t status = 0;
};

// A power of two from 64 KiB to 16 MiB (three address bytes).
bool isValidChipSize(std::uint64_t size);
// Electronic signature (0xAB): 0x10 for 128 KiB ... 0x16 for 8 MiB, 0x17 for 16 MiB.
std::uint8_t signatureForSize(std::uint64_t size);
// JEDEC id (0x9F): manufacturer, memory type, capacity = log2(size).
std::uint32_t jedecIdForSize(std::uint64_t size);

class SpiFlashChip final : public SpiDevice {
 public:
  static std::unique_ptr<SpiFlashChip> open(const std::string& path,
                                            const ChipOptions& options, std::string* error);

  std::uint64_t size() const { return size_; }
  std::uint8_t signature() const { return signatureForSize(size_); }
  std::uint32_t jedecId() const { return jedecIdForSize(size_); }
  const FileIdentity& identity() const { return file_->identity(); }
  // The status register as a status read would show it, without counting
  // as a poll.
  std::uint8_t status() const;
  bool busy() const { return busyPolls_ > 0; }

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
  // Sets the writable status bits (block protect, TB, SRP).
  void setStatus(std::uint8_t status);

 private:
  SpiFlashChip(std::unique_ptr<FlashFile> file, const ChipOptions& options);

  bool fits(std::uint64_t offset, std::uint64_t n) const;
  bool forEachOpenPiece(std::uint64_t offset, std::uint64_t n,
                        const std::function<bool(std::uint64_t, std::uint64_t)>& action);
  ByteRange protectedNow() const { return protectedRange(status_, size_); }
  std::uint8_t shift(std::uint8_t in);
  void beginCommand(std::uint8_t opcode);
  void collectAddress(std::uint8_t in, std::uint64_t index);
  std::uint64_t dataStart() const;
  void readData(std::uint8_t* miso, std::size_t n);
  void loadPage(const std::uint8_t* mosi, std::size_t n);
  std::uint8_t pollStatus();
  void execute();
  void finishPageProgram();
  void eraseAligned(std::uint64_t unit, int busyPolls);
  void eraseChip();
  void startBusy(int polls);

  std::unique_ptr<FlashFile> file_;
  std::uint64_t size_;
  BusyPolls busyPollCounts_;
  std::uint8_t status_;  // writable bits and WEL; WIP comes from busyPolls_
  int busyPolls_ = 0;

  // The transaction in progress.
  bool selected_ = false;
  bool ignored_ = false;
  std::uint8_t opcode_ = 0;
  std::uint64_t count_ = 0;  // bytes shifted in, opcode included
  std::uint32_t address_ = 0;
  std::uint64_t cursor_ = 0;
  std::uint8_t newStatus_ = 0;
  std::uint64_t pageBytes_ = 0;
  std::array<std::uint8_t, 256> page_{};
};

}  // namespace brevix::sim
