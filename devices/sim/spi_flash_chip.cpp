#include "devices/sim/spi_flash_chip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "devices/chips/sfdp.h"
#include "devices/chips/spi25_commands.h"

namespace brevix::sim {
namespace {

constexpr std::uint64_t kMinChipSize = 64 * 1024;
constexpr std::uint64_t kMaxChipSize = 128 * 1024 * 1024;
constexpr std::uint8_t kIdle = 0xFF;  // MISO while the chip does not drive it
constexpr std::size_t kMostRegisterBytes = 4;

// A part for an id the table lacks: the file's size, the common layout,
// 4-byte commands where three address bytes do not reach.
chips::ChipInfo genericPart(std::uint32_t jedecId, std::uint64_t size) {
  chips::ChipInfo part{};
  part.maker = "";
  part.name = "";
  part.jedecId = jedecId;
  part.size = size;
  part.pageSize = spi25::kPageSize;
  part.signature = static_cast<std::uint8_t>(std::bit_width(size) - 2);
  part.sfdp = true;
  part.write = chips::WriteMode::Page;
  if (size > spi25::kThreeByteLimit) part.fourByte = {.native = true, .mode = true};
  part.protection = &chips::kBp3Layout;
  part.powerOnStatus = 0;
  part.timings = &chips::kDefaultTimings;
  return part;
}

// Whether some part of the table erases with `opcode`: a part that lacks
// the command ignores it.
bool isEraseOfSomePart(std::uint8_t opcode) {
  static const std::array<bool, 256> known = [] {
    std::array<bool, 256> all{};
    auto note = [&](const chips::EraseCommands& list) {
      for (const chips::EraseCommand& command : list) {
        all[command.opcode] = true;
        all[command.opcode4] = true;
      }
    };
    note(chips::kCommonErase);
    for (const chips::ChipInfo& row : chips::chipTable()) note(row.erase);
    all[0] = false;
    return all;
  }();
  return known[opcode];
}

// Bits of the status word the chip's state shows (WIP, WEL, SST's AAI),
// not kept in the registers.
std::uint32_t stateBits(const chips::ProtectionLayout& layout) {
  std::uint32_t state = spi25::kStatusBusy | spi25::kStatusWriteEnabled;
  if (layout.write == chips::StatusWrite::Sst) state |= spi25::kStatusAai;
  return 0xFFFFFFu & ~state;
}

std::string sizeText(std::uint64_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + " MiB"
                            : std::to_string(size >> 10) + " KiB";
}

}  // namespace

bool isValidChipSize(std::uint64_t size) {
  return size >= kMinChipSize && size <= kMaxChipSize && std::has_single_bit(size);
}

std::optional<chips::ChipInfo> partFor(std::uint64_t size, const ChipOptions& options,
                                       std::string* error) {
  const chips::ChipInfo* row = options.part;
  if (row == nullptr) {
    row = options.jedecId ? chips::findChip(*options.jedecId, size) : chips::winbondOfSize(size);
    if (row == nullptr && options.jedecId) row = chips::findChip(*options.jedecId);
  }
  if (row == nullptr) return genericPart(options.jedecId.value_or(0xEF4000), size);
  if (row->size != size) {
    if (error != nullptr) {
      *error = std::string(row->name) + " holds " + sizeText(row->size) +
               ", but the chip file is " + std::to_string(size) + " bytes long";
    }
    return std::nullopt;
  }
  return *row;
}

std::unique_ptr<SpiFlashChip> SpiFlashChip::open(const std::string& path,
                                                 const ChipOptions& options,
                                                 std::string* error) {
  auto file = FlashFile::open(path, error);
  if (!file) return nullptr;
  if (!isValidChipSize(file->size())) {
    if (error != nullptr) {
      *error = path + ": a chip file must be a power of two from 64 KiB to 128 MiB long, not " +
               std::to_string(file->size()) + " bytes";
    }
    return nullptr;
  }
  std::string why;
  auto part = partFor(file->size(), options, &why);
  if (!part) {
    if (error != nullptr) *error = path + ": " + why;
    return nullptr;
  }
  if (!options.sfdp) part->sfdp = false;
  return std::unique_ptr<SpiFlashChip>(new SpiFlashChip(std::move(file), *part, options));
}

SpiFlashChip::SpiFlashChip(std::unique_ptr<FlashFile> file, const chips::ChipInfo& part,
                           const ChipOptions& options)
    : file_(std::move(file)),
      part_(part),
      busyPollCounts_(options.busy),
      status_(options.status.value_or(part.powerOnStatus) & stateBits(*part.protection)),
      clock_(options.clock),
      times_(options.times),
      failingErase_(options.failingErase),
      failingProgram_(options.failingProgram),
      hiddenLock_(options.hiddenLock),
      blockLocked_(part.protection->lockedAtPowerOn),
      programmed_(static_cast<std::size_t>(part.size / part.pageSize), false) {
  if (part_.sfdp) sfdp_ = chips::buildSfdp(part_);
}

// A part whose fail flags sit in SR1 stays busy after a failed erase or
// program until the flags are cleared.
bool SpiFlashChip::failFlagInStatus() const {
  return part_.eraseFail.readOpcode == spi25::kReadStatus;
}

bool SpiFlashChip::stuckOnFailure() const {
  return failFlagInStatus() && (eraseFailed_ || programFailed_);
}

bool SpiFlashChip::busy() const {
  if (stuckOnFailure()) return true;
  if (clock_ == nullptr) return busyPolls_ > 0;
  return timedBusy_ && pinTime() < busyUntil_;
}

Nanos SpiFlashChip::pinTime() const {
  return clock_->now() + static_cast<Nanos>(transferByte_) * clock_->byteTime();
}

void SpiFlashChip::settle() {
  if (clock_ == nullptr || !timedBusy_ || busy()) return;
  timedBusy_ = false;
  if (!aai_) status_ &= ~kWel;
}

std::uint32_t SpiFlashChip::status() const {
  std::uint32_t shown = status_;
  bool ended = clock_ != nullptr && timedBusy_ && !busy();
  if (ended && !aai_) shown &= ~kWel;
  if (busy()) shown |= spi25::kStatusBusy;
  if (aai_) shown |= spi25::kStatusAai;
  if (eraseFailed_ && failFlagInStatus()) shown |= part_.eraseFail.mask;
  if (programFailed_ && failFlagInStatus()) shown |= part_.eraseFail.programMask;
  return shown;
}

std::uint8_t SpiFlashChip::failFlags() const {
  std::uint8_t flags = eraseFailed_ ? part_.eraseFail.mask : 0;
  if (programFailed_) flags |= part_.eraseFail.programMask;
  // Micron's flag status register says "ready" in bit 7.
  if (part_.eraseFail.readOpcode == spi25::kReadFlagStatus && !busy()) flags |= 0x80;
  return flags;
}

bool SpiFlashChip::locked(std::uint64_t offset, std::uint64_t n) const {
  return blockLocked_ || protectedNow().overlaps(offset, n) || hiddenLock_.overlaps(offset, n);
}

bool SpiFlashChip::usesEwsr() const {
  return layout().volatileWrite || layout().write == chips::StatusWrite::Sst;
}

std::optional<SpiFlashChip::Erase> SpiFlashChip::eraseOf(std::uint8_t opcode) const {
  // 50h: the status-write enable where the part has one, else a page erase.
  if (opcode == spi25::kVolatileStatusEnable && usesEwsr()) return std::nullopt;
  for (const chips::EraseCommand& command : part_.erase) {
    if (command.opcode == 0) break;
    if (command.opcode == opcode) return Erase{command.size, false};
    if (command.opcode4 == opcode && part_.fourByte.native) return Erase{command.size, true};
  }
  return std::nullopt;
}

chips::ByteRange SpiFlashChip::protectedNow() const {
  return chips::protectedRange(layout(), status_, part_.size);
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
  while (i < n && (count_ < 1 || phase_ != Phase::Data || !bulkData())) {
    transferByte_ = i;
    if (std::size_t same = timedStatusRun(n - i); same > 0) {
      if (miso != nullptr) std::memset(miso + i, statusByte(0), same);
      count_ += same;
      i += same;
      continue;
    }
    std::uint8_t out = shift(mosi != nullptr ? mosi[i] : 0xFF);
    if (miso != nullptr) miso[i] = out;
    ++i;
  }
  transferByte_ = 0;
  if (i == n) return;
  // The data phase of a read or a page program: handled in bulk.
  std::size_t rest = n - i;
  if (layout_.readsData) {
    if (opcode_ == spi25::kReadSfdp) {
      readSfdp(miso != nullptr ? miso + i : nullptr, rest);
    } else {
      readData(miso != nullptr ? miso + i : nullptr, rest);
    }
  } else {
    loadData(mosi != nullptr ? mosi + i : nullptr, rest);
    if (miso != nullptr) std::memset(miso + i, kIdle, rest);
  }
  count_ += rest;
}

void SpiFlashChip::deselect() {
  if (selected_ && count_ > 0 && phase_ != Phase::Ignored) execute();
  // A write-status enable lasts for the one command after it.
  if (selected_ && count_ > 0 && opcode_ != spi25::kVolatileStatusEnable) volatileEnabled_ = false;
  selected_ = false;
  count_ = 0;
}

bool SpiFlashChip::accepts(std::uint8_t opcode) const {
  const chips::ProtectionLayout& bits = layout();
  const chips::EraseFailFlag& fail = part_.eraseFail;
  if (fail.readOpcode != 0 && (opcode == fail.readOpcode || opcode == fail.clearOpcode)) {
    return true;
  }
  // A busy chip answers nothing but status reads.
  if (busy()) {
    return opcode == spi25::kReadStatus ||
           (bits.registers > 1 && opcode == bits.readOpcodes[1]) ||
           (bits.registers > 2 && opcode == bits.readOpcodes[2]);
  }
  if (aai_) {
    return opcode == spi25::kAaiWordProgram || opcode == spi25::kReadStatus ||
           opcode == spi25::kWriteDisable;
  }
  if (eraseOf(opcode)) return true;
  if (isEraseOfSomePart(opcode) && !(opcode == spi25::kVolatileStatusEnable && usesEwsr())) {
    return false;
  }
  if (bits.unlockOpcode != 0 && opcode == bits.unlockOpcode) return true;
  if (spi25::layoutOf(opcode).address == spi25::Address::Four) return part_.fourByte.native;
  switch (opcode) {
    case spi25::kEnter4ByteMode:
    case spi25::kExit4ByteMode:
      return part_.fourByte.mode;
    case spi25::kAaiWordProgram:
      return part_.write == chips::WriteMode::SstAaiWord;
    case spi25::kReadSfdp:
      return part_.sfdp;
    case spi25::kVolatileStatusEnable:
      return usesEwsr();
    case spi25::kWriteStatus2:
      return bits.registers > 1 && bits.writeOpcodes[1] == opcode;
    case spi25::kWriteStatus3:
      return bits.registers > 2 && bits.writeOpcodes[2] == opcode;
    default:
      break;
  }
  if (part_.fourByte.bankWrite != 0 &&
      (opcode == part_.fourByte.bankWrite || opcode == part_.fourByte.bankRead)) {
    return true;
  }
  if (opcode == spi25::kReadStatus2 || opcode == spi25::kReadStatus3) {
    return (bits.registers > 1 && opcode == bits.readOpcodes[1]) ||
           (bits.registers > 2 && opcode == bits.readOpcodes[2]);
  }
  return true;  // the common commands; an unknown one does nothing
}

int SpiFlashChip::addressBytesOf(std::uint8_t opcode) const {
  const int modeBytes = fourByteMode_ ? 4 : 3;
  // Only the first AAI command of a sequence carries the address.
  if (opcode == spi25::kAaiWordProgram) return aai_ ? 0 : modeBytes;
  if (auto erase = eraseOf(opcode)) return erase->size == 0 ? 0 : erase->four ? 4 : modeBytes;
  switch (spi25::layoutOf(opcode).address) {
    case spi25::Address::None: return 0;
    case spi25::Address::Mode: return modeBytes;
    case spi25::Address::Three: return 3;
    case spi25::Address::Four: return 4;
  }
  return 0;
}

std::uint64_t SpiFlashChip::dataStart() const {
  return 1 + static_cast<std::uint64_t>(addressBytes_) +
         static_cast<std::uint64_t>(layout_.dummyBytes);
}

bool SpiFlashChip::bulkData() const {
  if (layout_.readsData) return true;
  bool program = opcode_ == spi25::kPageProgram || opcode_ == spi25::kPageProgram4;
  return program && part_.write == chips::WriteMode::Page;
}

std::uint8_t SpiFlashChip::shift(std::uint8_t in) {
  std::uint64_t index = count_++;
  if (index == 0) {
    settle();
    opcode_ = in;
    layout_ = spi25::layoutOf(in);
    phase_ = accepts(in) ? Phase::Header : Phase::Ignored;
    addressBytes_ = addressBytesOf(in);
    address_ = 0;
    volatileWrite_ = volatileEnabled_;
    data_.clear();
    if (phase_ != Phase::Ignored && bulkData() && !layout_.readsData) {
      data_.assign(part_.pageSize, 0xFF);
    }
    if (phase_ == Phase::Header && dataStart() == 1) phase_ = Phase::Data;
    return kIdle;
  }
  if (phase_ == Phase::Ignored) return kIdle;
  if (index <= static_cast<std::uint64_t>(addressBytes_)) collectAddress(in);
  if (phase_ == Phase::Header) {
    if (index + 1 == dataStart()) phase_ = Phase::Data;
    return kIdle;
  }
  std::uint64_t at = index - dataStart();  // position in the data phase
  if (opcode_ == part_.eraseFail.readOpcode && opcode_ != spi25::kReadStatus) return failFlags();
  switch (opcode_) {
    case spi25::kReadStatus: return pollStatus(0);
    case spi25::kJedecId: {
      // AMIC's parts send 7Fh (the next bank of maker codes) first.
      std::uint64_t continuation = part_.idContinuation;
      if (at < continuation) return 0x7F;
      at -= continuation;
      return at < 3 ? static_cast<std::uint8_t>(part_.jedecId >> (8 * (2 - at))) : kIdle;
    }
    case spi25::kSignature: return part_.signature;
    case spi25::kManufacturerId: {
      // Address bit 0 picks which of the two comes first; they alternate.
      bool maker = (at + (address_ & 1)) % 2 == 0;
      return maker ? static_cast<std::uint8_t>(part_.jedecId >> 16) : part_.signature;
    }
    default: break;
  }
  if (opcode_ == spi25::kReadStatus2 || opcode_ == spi25::kReadStatus3) {
    return pollStatus(opcode_ == layout().readOpcodes[1] ? 1 : 2);
  }
  if (part_.fourByte.bankRead != 0 && opcode_ == part_.fourByte.bankRead) return bank_;
  if (data_.size() < kMostRegisterBytes) data_.push_back(in);
  return kIdle;
}

// A status read on a timed chip shows one value until the busy time
// ends, and another after it: long polls are answered a run at a time,
// as each byte alone would be.
std::size_t SpiFlashChip::timedStatusRun(std::size_t left) {
  if (clock_ == nullptr || count_ < 1 || phase_ != Phase::Data || opcode_ != spi25::kReadStatus) {
    return 0;
  }
  Nanos byte = clock_->byteTime();
  if (byte <= 0) return 0;
  settle();
  if (!busy()) return left;
  if (stuckOnFailure()) return left;
  Nanos until = busyUntil_ - pinTime();
  auto busyBytes = static_cast<std::size_t>((until + byte - 1) / byte);
  return std::min(left, busyBytes);
}

std::uint8_t SpiFlashChip::statusByte(int reg) const {
  return static_cast<std::uint8_t>(status() >> (8 * reg));
}

std::uint8_t SpiFlashChip::pollStatus(int reg) {
  settle();
  std::uint8_t shown = statusByte(reg);
  if (clock_ == nullptr && busyPolls_ > 0 && --busyPolls_ == 0 && !aai_) status_ &= ~kWel;
  return shown;
}

void SpiFlashChip::collectAddress(std::uint8_t in) {
  address_ = (address_ << 8) | in;
  if (count_ == static_cast<std::uint64_t>(addressBytes_) + 1) cursor_ = memoryAddress();
}

// Three address bytes reach the bank the bank register names; address bits
// above the chip size are ignored, as on real parts.
std::uint64_t SpiFlashChip::memoryAddress() const {
  if (opcode_ == spi25::kReadSfdp || opcode_ == spi25::kManufacturerId) return address_;
  std::uint64_t full = address_;
  if (addressBytes_ == 3) full |= std::uint64_t{bank_ & 0x7Fu} << 24;
  return full & (part_.size - 1);
}

void SpiFlashChip::readData(std::uint8_t* miso, std::size_t n) {
  while (n > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, part_.size - cursor_));
    if (miso != nullptr) {
      file_->read(cursor_, miso, piece);
      miso += piece;
    }
    cursor_ = (cursor_ + piece) % part_.size;  // a read runs on from the top to address 0
    n -= piece;
  }
}

void SpiFlashChip::readSfdp(std::uint8_t* miso, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, ++cursor_) {
    if (miso != nullptr) miso[i] = cursor_ < sfdp_.size() ? sfdp_[cursor_] : kIdle;
  }
}

void SpiFlashChip::loadData(const std::uint8_t* mosi, std::size_t n) {
  // Bytes past the page end wrap to its start; later bytes replace earlier.
  std::uint64_t loaded = count_ - dataStart();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = (cursor_ + loaded + i) % part_.pageSize;
    data_[at] = mosi != nullptr ? mosi[i] : 0xFF;
  }
}

void SpiFlashChip::execute() {
  bool headerOnly = count_ == dataStart();
  if (part_.eraseFail.clearOpcode != 0 && opcode_ == part_.eraseFail.clearOpcode) {
    if (count_ == 1) {
      eraseFailed_ = false;
      programFailed_ = false;
    }
    return;
  }
  if (layout().unlockOpcode != 0 && opcode_ == layout().unlockOpcode) {
    if (count_ == 1 && writeEnabled()) {
      blockLocked_ = false;
      status_ &= ~kWel;
    }
    return;
  }
  if (auto erase = eraseOf(opcode_)) {
    // Erases run only when chip select rises right after the last address byte.
    if (!headerOnly || !writeEnabled()) return;
    if (erase->size == 0) return eraseChip();
    return eraseUnit(erase->size);
  }
  switch (opcode_) {
    case spi25::kWriteEnable:
      if (count_ == 1) status_ |= kWel;
      return;
    case spi25::kWriteDisable:
      if (count_ == 1) {
        status_ &= ~kWel;
        aai_ = false;
      }
      return;
    case spi25::kVolatileStatusEnable:
      if (count_ == 1) volatileEnabled_ = true;
      return;
    case spi25::kWriteStatus: writeStatus(0, volatileWrite_); return;
    case spi25::kWriteStatus2: writeStatus(1, volatileWrite_); return;
    case spi25::kWriteStatus3: writeStatus(2, volatileWrite_); return;
    case spi25::kPageProgram:
    case spi25::kPageProgram4:
      if (count_ <= dataStart() || !writeEnabled()) return;
      if (part_.write == chips::WriteMode::Page) {
        finishPageProgram();
      } else {
        programByte();
      }
      return;
    case spi25::kAaiWordProgram: programAaiWord(); return;
    case spi25::kEnter4ByteMode:
    case spi25::kExit4ByteMode:
      if (count_ != 1) return;
      if (part_.fourByte.modeNeedsWriteEnable && !writeEnabled()) return;
      fourByteMode_ = opcode_ == spi25::kEnter4ByteMode;
      if (part_.fourByte.modeNeedsWriteEnable) status_ &= ~kWel;
      return;
    default: break;
  }
  if (part_.fourByte.bankWrite != 0 && opcode_ == part_.fourByte.bankWrite && !data_.empty()) {
    if (part_.fourByte.bankNeedsWriteEnable && !writeEnabled()) return;
    bank_ = data_[0];
    if (part_.fourByte.bankNeedsWriteEnable) status_ &= ~kWel;
  }
}

void SpiFlashChip::finishPageProgram() {
  std::uint64_t page = cursor_ & ~std::uint64_t{part_.pageSize - 1};
  if (locked(page, part_.pageSize)) return refuse();
  if (failingProgram_) {
    programFailed_ = part_.eraseFail.programMask != 0;
  } else {
    file_->programAnd(page, data_.data(), data_.size());
  }
  notePageProgram(page);
  startBusy(busyPollCounts_.pageProgram, part_.timings->pageProgram);
}

void SpiFlashChip::notePageProgram(std::uint64_t page) {
  std::size_t index = static_cast<std::size_t>(page / part_.pageSize);
  ++pagePrograms_;
  if (programmed_[index]) ++reprogrammed_;
  programmed_[index] = true;
}

void SpiFlashChip::noteErased(std::uint64_t offset, std::uint64_t n) {
  std::uint64_t first = offset / part_.pageSize;
  std::uint64_t end = (offset + n + part_.pageSize - 1) / part_.pageSize;
  for (std::uint64_t i = first; i < end && i < programmed_.size(); ++i) {
    programmed_[static_cast<std::size_t>(i)] = false;
  }
}

// SST's 02h: one byte at the address.
void SpiFlashChip::programByte() {
  if (data_.empty()) return;
  if (locked(cursor_, 1)) return refuse();
  file_->programAnd(cursor_, data_.data(), 1);
  startBusy(busyPollCounts_.pageProgram, part_.timings->pageProgram);
}

// The first ADh carries the address and a word; the next ones a word each,
// at the following even address, until 04h ends the sequence.
void SpiFlashChip::programAaiWord() {
  bool first = !aai_;
  if (first) {
    if (!writeEnabled() || count_ != 6) return;
    aaiAddress_ = memoryAddress() & ~std::uint64_t{1};
    aai_ = true;
  } else if (count_ != 3) {
    return;
  }
  if (data_.size() < 2) return;
  if (!locked(aaiAddress_, 2)) file_->programAnd(aaiAddress_, data_.data(), 2);
  aaiAddress_ += 2;
  if (aaiAddress_ >= part_.size) aai_ = false;  // the sequence stops at the top
  // The table's program time of an AAI part is that of one word.
  startBusy(busyPollCounts_.aaiWord, part_.timings->pageProgram);
}

void SpiFlashChip::writeStatus(int firstRegister, bool volatileWrite) {
  if (data_.empty() || (!writeEnabled() && !volatileWrite)) return;
  const chips::ProtectionLayout& bits = layout();
  std::size_t most =
      firstRegister == 0 ? static_cast<std::size_t>(chips::registersWrittenBy01h(bits)) : 1;
  std::uint32_t value = 0;
  std::uint32_t reach = 0;
  for (std::size_t i = 0; i < std::min(most, data_.size()); ++i) {
    value |= std::uint32_t{data_[i]} << (8 * (firstRegister + static_cast<int>(i)));
    reach |= std::uint32_t{0xFF} << (8 * (firstRegister + static_cast<int>(i)));
  }
  std::uint32_t changed = reach & bits.writable;
  status_ = (status_ & ~changed) | (value & changed);
  // A volatile write takes no time and leaves WEL as it was.
  if (volatileWrite) return;
  startBusy(busyPollCounts_.statusWrite, part_.timings->statusWrite);
}

// A sector takes the sector's busy polls, a block up to 64 KiB the
// block's, a larger unit (a die) the chip's; with a clock, the time the
// table gives for its size.
void SpiFlashChip::eraseUnit(std::uint64_t unit) {
  int polls = unit <= spi25::kSectorSize     ? busyPollCounts_.sectorErase
              : unit <= spi25::kBlock64Size ? busyPollCounts_.blockErase
                                            : busyPollCounts_.chipErase;
  eraseAligned(unit, polls, chips::eraseTime(part_, unit));
}

void SpiFlashChip::eraseAligned(std::uint64_t unit, int busyPolls, const chips::BusyTime& time) {
  std::uint64_t begin = cursor_ & ~(unit - 1);
  std::uint64_t n = std::min(unit, part_.size);
  if (locked(begin, n)) return refuse();
  eraseCells(begin, n);
  startBusy(busyPolls, time);
}

void SpiFlashChip::eraseChip() {
  if (blockLocked_ || !protectedNow().empty() || !hiddenLock_.empty()) return refuse();
  eraseCells(0, part_.size);
  startBusy(busyPollCounts_.chipErase, part_.timings->chipErase);
}

// A failing erase leaves the cells; a part whose flag the next erase clears
// forgets an old failure on a good one.
void SpiFlashChip::eraseCells(std::uint64_t offset, std::uint64_t n) {
  if (failingErase_) {
    eraseFailed_ = true;
    return;
  }
  if (part_.eraseFail.clearOpcode == 0) eraseFailed_ = false;
  file_->erase(offset, n);
  noteErased(offset, n);
}

void SpiFlashChip::startBusy(int polls, const chips::BusyTime& time) {
  if (clock_ != nullptr) {
    Nanos duration = busyTime(time, times_);
    busyUntil_ = pinTime() + duration;
    timedBusy_ = true;
    clock_->chipBusy(duration);
    return;
  }
  busyPolls_ = std::max(polls, 0);
  if (busyPolls_ == 0 && !aai_) status_ &= ~kWel;
}

// ---- Direct path -----------------------------------------------------------

bool SpiFlashChip::fits(std::uint64_t offset, std::uint64_t n) const {
  return offset <= part_.size && n <= part_.size - offset;
}

// The protected range is one run, so at most two pieces stay open: the one
// before it and the one after it.
bool SpiFlashChip::forEachOpenPiece(std::uint64_t offset, std::uint64_t n,
                                    const std::function<bool(std::uint64_t, std::uint64_t)>& action) {
  chips::ByteRange locked = protectedNow();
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
    noteErased(begin, length);
    return file_->erase(begin, length);
  });
}

bool SpiFlashChip::eraseAll() {
  if (!protectedNow().empty()) return false;
  noteErased(0, part_.size);
  return file_->erase(0, part_.size);
}

void SpiFlashChip::setStatus(std::uint32_t status) {
  std::uint32_t writable = layout().writable;
  status_ = (status_ & ~writable) | (status & writable);
}

}  // namespace brevix::sim
