#include "devices/sim/spi_flash_chip.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "devices/sim/spi25_commands.h"

namespace brevix::sim {
namespace {

constexpr std::uint64_t kMinChipSize = 64 * 1024;
constexpr std::uint64_t kMaxChipSize = 16 * 1024 * 1024;
constexpr std::uint8_t kIdle = 0xFF;  // MISO while the chip does not drive it

unsigned log2Size(std::uint64_t size) { return static_cast<unsigned>(std::bit_width(size) - 1); }

bool isAddressed(std::uint8_t opcode) {
  switch (opcode) {
    case spi25::kRead:
    case spi25::kFastRead:
    case spi25::kPageProgram:
    case spi25::kSectorErase:
    case spi25::kBlockErase32:
    case spi25::kBlockErase64:
    case spi25::kManufacturerId:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool isValidChipSize(std::uint64_t size) {
  return size >= kMinChipSize && size <= kMaxChipSize && std::has_single_bit(size);
}

std::uint8_t signatureForSize(std::uint64_t size) {
  return static_cast<std::uint8_t>(log2Size(size) - 1);
}

std::uint32_t jedecIdForSize(std::uint64_t size) {
  // W25X parts end at 8 MiB; the 16 MiB part is a W25Q.
  std::uint32_t memoryType = size > 8 * 1024 * 1024 ? 0x40 : 0x30;
  return (std::uint32_t{spi25::kWinbondId} << 16) | (memoryType << 8) | log2Size(size);
}

std::unique_ptr<SpiFlashChip> SpiFlashChip::open(const std::string& path,
                                                 const ChipOptions& options,
                                                 std::string* error) {
  auto file = FlashFile::open(path, error);
  if (!file) return nullptr;
  if (!isValidChipSize(file->size())) {
    if (error != nullptr) {
      *error = path + ": a chip file must be a power of two from 64 KiB to 16 MiB long, not " +
               std::to_string(file->size()) + " bytes";
    }
    return nullptr;
  }
  return std::unique_ptr<SpiFlashChip>(new SpiFlashChip(std::move(file), options));
}

SpiFlashChip::SpiFlashChip(std::unique_ptr<FlashFile> file, const ChipOptions& options)
    : file_(std::move(file)),
      size_(file_->size()),
      busyPollCounts_(options.busy),
      status_(options.status & spi25::kStatusWritable) {}

std::uint8_t SpiFlashChip::status() const {
  return static_cast<std::uint8_t>(status_ | (busy() ? spi25::kStatusBusy : 0));
}

// ---- SPI transactions -------------------------------------------------------

void SpiFlashChip::select() {
  selected_ = true;
  count_ = 0;
}

void SpiFlashChip::transfer(const std::uint8_t* mosi, std::uint8_t* miso, std::size_t n) {
  if (!selected_) {
    if (miso != nullptr) std::memset(miso, kIdle, n);
    return;
  }
  std::size_t i = 0;
  while (i < n && (count_ < 1 || ignored_ || count_ < dataStart())) {
    std::uint8_t out = shift(mosi != nullptr ? mosi[i] : 0xFF);
    if (miso != nullptr) miso[i] = out;
    ++i;
  }
  if (i == n) return;
  // The data phase of a read or a page program: handled in bulk.
  std::size_t rest = n - i;
  if (opcode_ == spi25::kPageProgram) {
    loadPage(mosi != nullptr ? mosi + i : nullptr, rest);
    if (miso != nullptr) std::memset(miso + i, kIdle, rest);
  } else {
    readData(miso != nullptr ? miso + i : nullptr, rest);
  }
  count_ += rest;
}

void SpiFlashChip::deselect() {
  if (selected_ && count_ > 0 && !ignored_) execute();
  selected_ = false;
  count_ = 0;
}

// Index of the first data byte of a bulk command; never reached by others.
std::uint64_t SpiFlashChip::dataStart() const {
  switch (opcode_) {
    case spi25::kRead:
    case spi25::kPageProgram:
      return 4;
    case spi25::kFastRead:
      return 5;  // one dummy byte after the address
    default:
      return UINT64_MAX;
  }
}

std::uint8_t SpiFlashChip::shift(std::uint8_t in) {
  std::uint64_t index = count_++;
  if (index == 0) {
    beginCommand(in);
    return kIdle;
  }
  if (ignored_) return kIdle;
  if (isAddressed(opcode_) && index <= 3) {
    collectAddress(in, index);
    return kIdle;
  }
  switch (opcode_) {
    case spi25::kReadStatus:
      return pollStatus();
    case spi25::kJedecId:
      return index <= 3 ? static_cast<std::uint8_t>(jedecId() >> (8 * (3 - index))) : kIdle;
    case spi25::kSignature:
      return index >= 4 ? signature() : kIdle;  // after three dummy bytes
    case spi25::kManufacturerId:
      // Address bit 0 picks which of the two comes first; they alternate.
      return ((index - 4 + (address_ & 1)) % 2 == 0) ? spi25::kWinbondId : signature();
    case spi25::kWriteStatus:
      if (index == 1) newStatus_ = in;
      return kIdle;
    default:
      return kIdle;
  }
}

void SpiFlashChip::beginCommand(std::uint8_t opcode) {
  opcode_ = opcode;
  // A busy chip answers nothing but status reads.
  ignored_ = busy() && opcode != spi25::kReadStatus;
  address_ = 0;
  pageBytes_ = 0;
  page_.fill(0xFF);
}

void SpiFlashChip::collectAddress(std::uint8_t in, std::uint64_t index) {
  address_ = (address_ << 8) | in;
  // Address bits above the chip size are ignored, as on real parts.
  if (index == 3) cursor_ = address_ & (size_ - 1);
}

void SpiFlashChip::readData(std::uint8_t* miso, std::size_t n) {
  while (n > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - cursor_));
    if (miso != nullptr) {
      file_->read(cursor_, miso, piece);
      miso += piece;
    }
    cursor_ = (cursor_ + piece) % size_;  // a read runs on from the top to address 0
    n -= piece;
  }
}

void SpiFlashChip::loadPage(const std::uint8_t* mosi, std::size_t n) {
  // Bytes past the page end wrap to its start; later bytes replace earlier.
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = (address_ + pageBytes_ + i) % spi25::kPageSize;
    page_[at] = mosi != nullptr ? mosi[i] : 0xFF;
  }
  pageBytes_ += n;
}

std::uint8_t SpiFlashChip::pollStatus() {
  std::uint8_t shown = status();
  if (busyPolls_ > 0 && --busyPolls_ == 0) status_ &= ~spi25::kStatusWriteEnabled;
  return shown;
}

void SpiFlashChip::execute() {
  bool enabled = status_ & spi25::kStatusWriteEnabled;
  switch (opcode_) {
    case spi25::kWriteEnable:
      if (count_ == 1) status_ |= spi25::kStatusWriteEnabled;
      break;
    case spi25::kWriteDisable:
      if (count_ == 1) status_ &= ~spi25::kStatusWriteEnabled;
      break;
    case spi25::kWriteStatus:
      if (count_ >= 2 && enabled) {
        status_ = static_cast<std::uint8_t>((status_ & ~spi25::kStatusWritable) |
                                            (newStatus_ & spi25::kStatusWritable));
        startBusy(busyPollCounts_.statusWrite);
      }
      break;
    case spi25::kPageProgram:
      if (count_ >= 5 && enabled) finishPageProgram();
      break;
    // Erases run only when chip select rises right after the last address byte.
    case spi25::kSectorErase:
      if (count_ == 4 && enabled) eraseAligned(spi25::kSectorSize, busyPollCounts_.sectorErase);
      break;
    case spi25::kBlockErase32:
      if (count_ == 4 && enabled) eraseAligned(spi25::kBlock32Size, busyPollCounts_.blockErase);
      break;
    case spi25::kBlockErase64:
      if (count_ == 4 && enabled) eraseAligned(spi25::kBlock64Size, busyPollCounts_.blockErase);
      break;
    case spi25::kChipErase:
    case spi25::kChipEraseAlt:
      if (count_ == 1 && enabled) eraseChip();
      break;
    default:
      break;
  }
}

void SpiFlashChip::finishPageProgram() {
  std::uint64_t page = cursor_ & ~std::uint64_t{spi25::kPageSize - 1};
  if (protectedNow().overlaps(page, spi25::kPageSize)) {
    status_ &= ~spi25::kStatusWriteEnabled;
    return;
  }
  file_->programAnd(page, page_.data(), page_.size());
  startBusy(busyPollCounts_.pageProgram);
}

void SpiFlashChip::eraseAligned(std::uint64_t unit, int busyPolls) {
  std::uint64_t begin = cursor_ & ~(unit - 1);
  std::uint64_t n = std::min(unit, size_);
  if (protectedNow().overlaps(begin, n)) {
    status_ &= ~spi25::kStatusWriteEnabled;
    return;
  }
  file_->erase(begin, n);
  startBusy(busyPolls);
}

void SpiFlashChip::eraseChip() {
  if (!protectedNow().empty()) {
    status_ &= ~spi25::kStatusWriteEnabled;
    return;
  }
  file_->erase(0, size_);
  startBusy(busyPollCounts_.chipErase);
}

void SpiFlashChip::startBusy(int polls) {
  busyPolls_ = std::max(polls, 0);
  if (busyPolls_ == 0) status_ &= ~spi25::kStatusWriteEnabled;
}

// ---- Direct path -----------------------------------------------------------

bool SpiFlashChip::fits(std::uint64_t offset, std::uint64_t n) const {
  return offset <= size_ && n <= size_ - offset;
}

// The protected range is one run, so at most two pieces stay open: the one
// before it and the one after it.
bool SpiFlashChip::forEachOpenPiece(std::uint64_t offset, std::uint64_t n,
                                    const std::function<bool(std::uint64_t, std::uint64_t)>& action) {
  ByteRange locked = protectedNow();
  std::uint64_t end = offset + n;
  if (locked.empty()) return n == 0 || action(offset, n);
  bool ok = true;
  std::uint64_t lowEnd = std::min(end, locked.begin);
  if (offset < lowEnd) ok = action(offset, lowEnd - offset) && ok;
  std::uint64_t highBegin = std::max(offset, locked.end);
  if (highBegin < end) ok = action(highBegin, end - highBegin) && ok;
  return ok;
}

bool SpiFlashChip::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  if (!fits(offset, n)) return false;
  return file_->read(offset, out, n);
}

bool SpiFlashChip::program(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  if (!fits(offset, n)) return false;
  return forEachOpenPiece(offset, n, [&](std::uint64_t begin, std::uint64_t length) {
    return file_->programAnd(begin, data + (begin - offset), static_cast<std::size_t>(length));
  });
}

bool SpiFlashChip::erase(std::uint64_t offset, std::uint64_t n) {
  if (!fits(offset, n)) return false;
  return forEachOpenPiece(offset, n, [&](std::uint64_t begin, std::uint64_t length) {
    return file_->erase(begin, length);
  });
}

bool SpiFlashChip::eraseAll() {
  if (!protectedNow().empty()) return false;
  return file_->erase(0, size_);
}

void SpiFlashChip::setStatus(std::uint8_t status) {
  status_ = static_cast<std::uint8_t>((status_ & ~spi25::kStatusWritable) |
                                      (status & spi25::kStatusWritable));
}

}  // namespace brevix::sim
