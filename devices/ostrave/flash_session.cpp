#include "devices/ostrave/flash_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/chips/spi25_commands.h"
#include "devices/ostrave/erase_plan.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

constexpr std::size_t kBlankCheckChunk = 64 * 1024;

std::uint32_t idValue(const std::array<std::uint8_t, 3>& id) {
  return (std::uint32_t{id[0]} << 16) | (std::uint32_t{id[1]} << 8) | id[2];
}

std::string format(const char* pattern, auto... values) {
  char text[OSTRAVE_ERROR_TEXT_MAX];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string rangeText(const chips::ByteRange& range) {
  return format("0x%06llX-0x%06llX", static_cast<unsigned long long>(range.begin),
                static_cast<unsigned long long>(range.end - 1));
}

}  // namespace

// ---- the frame of every call --------------------------------------------------

CallPlan FlashSession::start(Call call) {
  error_ = {};
  flash_.beginCall();
  return begin(call);
}

bool FlashSession::fail(int code, const std::string& text) {
  if (error_.code == OSTRAVE_ERROR_NONE) {
    error_ = {code, text};
    tell(text);
  }
  return false;
}

const FlashChip* FlashSession::identify() {
  std::optional<std::uint32_t> was;
  if (chip_) was = chip_->jedecId;
  chip_ = flash_.identify();
  if (link_.failed()) {
    forgetChip();
    return nullptr;
  }
  // What the chip answered stays its id, so that a swap is still noticed.
  if (chip_ && forced_) {
    chip_->info = *forced_;
    chip_->source = FlashChip::Source::Table;
  }
  if (!chip_ || chip_->jedecId != was) erased_.reset();
  if (!chip_) fail(OSTRAVE_ERROR_NO_CHIP, "no chip answers: check that it sits in the socket, "
                                          "pin 1 as marked");
  return chip_ ? &*chip_ : nullptr;
}

const FlashChip* FlashSession::identified() { return chip_ ? &*chip_ : identify(); }

bool FlashSession::failFlash(FlashFailure failure, const std::string& during) {
  switch (failure) {
    case FlashFailure::None: return true;
    case FlashFailure::Link: return false;  // the back end says why
    case FlashFailure::NoChip:
      return fail(OSTRAVE_ERROR_NO_CHIP, during + ": the chip stopped answering");
    case FlashFailure::WriteEnable:
      return fail(OSTRAVE_ERROR_REFUSED, during + ": the chip refused the write enable");
    case FlashFailure::Busy:
      return fail(OSTRAVE_ERROR_TIMEOUT, during + ": the chip stayed busy (time-out)");
    case FlashFailure::Unsupported:
      return fail(OSTRAVE_ERROR_UNSUPPORTED, during + ": the chip has no volatile status bits");
    case FlashFailure::StatusKept:
      return fail(OSTRAVE_ERROR_REFUSED,
                  during + ": the chip kept its status register (SRP or BPL set and WP# low?)");
    case FlashFailure::NotStarted:
      return fail(OSTRAVE_ERROR_REFUSED,
                  during + format(": the chip did not start at 0x%06llX (protected?)",
                                  static_cast<unsigned long long>(flash_.failedAt())));
    case FlashFailure::EraseFailed:
      return fail(OSTRAVE_ERROR_VERIFY, during + ": the chip reports that the erase failed");
    case FlashFailure::ProgramFailed:
      return fail(OSTRAVE_ERROR_VERIFY,
                  during + format(": the chip reports that the program at 0x%06llX failed",
                                  static_cast<unsigned long long>(flash_.failedAt())));
  }
  return false;
}

bool FlashSession::refuseProtected(const chips::ByteRange& locked, std::uint32_t status,
                                   const std::string& what) {
  return fail(OSTRAVE_ERROR_PROTECTED,
              what + " refused: block protection is on (status register 0x" +
                  format("%02X", status & 0xFF) + ", " + rangeText(locked) +
                  " protected): clear protection first");
}

// A chip swapped or pulled since it was identified must not pass for it.
bool FlashSession::sameChip(const Id& id) {
  if (link_.failed()) return false;
  if (chip_ && idValue(id) == chip_->answer) return true;
  std::uint32_t was = chip_ ? chip_->answer : 0u;
  forgetChip();
  return fail(OSTRAVE_ERROR_CHIP_CHANGED,
              format("the chip no longer answers as the one detected (JEDEC id %06X, now %06X): "
                     "detect it again",
                     was, idValue(id)));
}

std::optional<std::uint32_t> FlashSession::status(const chips::ChipInfo& chip) {
  return flash_.readStatus(chip);
}

bool FlashSession::knownErased(std::uint64_t address, std::size_t n) {
  return erased_ && writesSeen_ == link_.writeCount() && address >= erased_->begin &&
         address + n <= erased_->end;
}

// A range next to (or over) the one known joins it.
void FlashSession::erasedRange(std::uint64_t address, std::uint64_t n) {
  bool known = erased_ && writesSeen_ == link_.writeCount();
  writesSeen_ = ++link_.writeCount();
  chips::ByteRange now{address, address + n};
  if (known && now.begin <= erased_->end && erased_->begin <= now.end) {
    now = {std::min(now.begin, erased_->begin), std::max(now.end, erased_->end)};
  }
  erased_ = now;
}

// Calls come at rising addresses: what lies above the last one stays
// erased. A call into the range below its end (or another handle's write)
// ends what is known below it.
void FlashSession::programmed(std::uint64_t address, std::size_t n) {
  bool known = erased_ && writesSeen_ == link_.writeCount();
  writesSeen_ = ++link_.writeCount();
  if (!known) {
    erased_.reset();
    return;
  }
  if (!erased_->overlaps(address, n)) return;
  if (address + n >= erased_->end) {
    erased_.reset();
    return;
  }
  erased_->begin = address + n;
}

void FlashSession::wroteStatus() {
  bool known = writesSeen_ == link_.writeCount();
  writesSeen_ = ++link_.writeCount();
  if (!known) erased_.reset();
}

// The end of what a call may reach: the chip's size, else what the caller
// announced, else what three address bytes reach. A chip of unknown size
// whose 4-byte addressing is unknown too ends at 16 MiB whatever the caller
// says: above it three address bytes would wrap, and a read would bring the
// chip's start back (which a verify cannot tell), a write overwrite it.
std::uint64_t FlashSession::reachableSize() const {
  if (cappedAtThreeBytes()) return spi25::kThreeByteLimit;
  if (chip_ && chip_->sizeKnown()) return chip_->info.size;
  if (announced_ > 0) return announced_;
  return spi25::kThreeByteLimit;
}

// A chip larger than 16 MiB (by SFDP, or as the caller says) that names
// no way past it.
bool FlashSession::cappedAtThreeBytes() const {
  if (!chip_) return false;
  std::uint64_t size = chip_->sizeKnown() ? chip_->info.size : announced_;
  chips::ChipInfo sized = chip_->info;
  sized.size = size;
  return size > spi25::kThreeByteLimit && !SpiFlash::reachesPastThreeBytes(sized);
}

bool FlashSession::clip(std::uint32_t address, int count, const CallPlan& plan, std::size_t& n) {
  std::uint64_t size = reachableSize();
  if (address >= size && cappedAtThreeBytes()) {
    return fail(OSTRAVE_ERROR_UNSUPPORTED,
                format("address 0x%X lies above 16 MiB, which this chip of unknown type cannot be "
                       "addressed at: only its first 16 MiB can be read, written or erased",
                       address));
  }
  if (address >= size) {
    return fail(OSTRAVE_ERROR_RANGE,
                format("address 0x%X lies past the chip end (0x%llX bytes)", address,
                       static_cast<unsigned long long>(size)));
  }
  n = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size - address));
  if (plan.shortTo) n = std::min(n, *plan.shortTo);
  return true;
}

// ---- the eleven -------------------------------------------------------------------

bool FlashSession::setFlashInfo(int family, int size) {
  if (!start(Call::SetInfo).proceed) return false;
  if (family != OSTRAVE_FAMILY_SPI25 || size < 0) {
    return fail(OSTRAVE_ERROR_ARGUMENT, "the chip family must be 5 and the size at least 0");
  }
  // The size only counts for a chip that cannot tell its own.
  if (size > 0) announced_ = static_cast<std::uint64_t>(size);
  return finish(identify() != nullptr);
}

bool FlashSession::setWriteTime(int writeTime) {
  if (!start(Call::WriteTime).proceed) return false;
  // Page and erase times come from polling the chip, not from this value.
  if (writeTime < 0) return fail(OSTRAVE_ERROR_ARGUMENT, "the write time must be at least 0");
  return finish(identify() != nullptr);
}

bool FlashSession::getFlashInfo(int& family, int& sizeCode) {
  CallPlan plan = start(Call::GetInfo);
  if (!plan.proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  family = OSTRAVE_FAMILY_SPI25;
  sizeCode = chips::sizeCode(chip->info.size);
  if (plan.family) family = *plan.family;
  if (plan.code) sizeCode = *plan.code;
  return finish(true);
}

bool FlashSession::initFlash() {
  if (!start(Call::Erase).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  const chips::ChipInfo& info = chip->info;
  auto now = status(info);
  if (!now) return finish(false);
  // A chip erase is ignored while any block is protected: refuse it up front.
  chips::ByteRange locked = chips::protectedRange(*info.protection, *now, reachableSize());
  if (!locked.empty()) return refuseProtected(locked, *now, "chip erase");
  erased_.reset();
  FlashFailure erase = flash_.eraseChip(info);
  ++link_.writeCount();
  // A chip that never went busy ignored the erase, or had nothing to do:
  // only its cells can say which.
  bool done = erase == FlashFailure::NotStarted ? isBlank(info) : failFlash(erase, "chip erase");
  if (done) erasedRange(0, reachableSize());
  return finish(done);
}

bool FlashSession::eraseRange(std::uint32_t address, std::uint32_t length) {
  if (!start(Call::Erase).proceed) return false;
  if (!checkEraseRange(address, length)) return finish(false);
  if (length == 0) return finish(true);
  const chips::ChipInfo info = sizedInfo();
  auto now = status(info);
  if (!now) return finish(false);
  const std::string what = format("erase of 0x%06X-0x%06X", address, address + length - 1);
  chips::ByteRange locked = chips::protectedRange(*info.protection, *now, reachableSize());
  if (locked.overlaps(address, length)) return refuseProtected(locked, *now, what);
  if ((*now & spi25::kStatusBusy) != 0 && !failFlash(flash_.settle(info), what)) {
    return finish(false);
  }
  if (writesSeen_ != link_.writeCount()) erased_.reset();  // another handle wrote
  writesSeen_ = link_.writeCount();
  FlashFailure erase = flash_.eraseRange(info, address, length);
  if (!failFlash(erase, what)) {
    erased_.reset();
    ++link_.writeCount();
    return finish(false);
  }
  erasedRange(address, length);
  return finish(true);
}

// The range must lie inside what can be reached and fall on the chip's
// erase units.
bool FlashSession::checkEraseRange(std::uint32_t address, std::uint32_t length) {
  if (identified() == nullptr) return false;
  std::uint64_t end = std::uint64_t{address} + length;
  if (end > reachableSize() && cappedAtThreeBytes()) {
    return fail(OSTRAVE_ERROR_UNSUPPORTED,
                "the erase reaches above 16 MiB, which this chip of unknown type cannot be "
                "addressed at: only its first 16 MiB can be read, written or erased");
  }
  if (end > reachableSize()) {
    return fail(OSTRAVE_ERROR_RANGE,
                format("the erase of 0x%X bytes at 0x%X reaches past the chip end (0x%llX bytes)",
                       length, address, static_cast<unsigned long long>(reachableSize())));
  }
  const chips::ChipInfo info = sizedInfo();
  std::uint32_t unit = smallestErase(info);
  bool whole = address == 0 && end == info.size;
  if (unit == 0 && !whole && length > 0) {
    return fail(OSTRAVE_ERROR_UNSUPPORTED, "this chip erases only as a whole");
  }
  if (unit != 0 && (address % unit != 0 || length % unit != 0)) {
    return fail(OSTRAVE_ERROR_ARGUMENT,
                format("an erase must begin and end on the chip's %u-byte erase units", unit));
  }
  if (!planErase(info, address, length)) {
    return fail(OSTRAVE_ERROR_UNSUPPORTED,
                format("the chip's erase commands cannot reach 0x%06X-0x%06X", address,
                       static_cast<std::uint32_t>(end - 1)));
  }
  return true;
}

// A chip of unknown size is taken to be as large as a call may reach.
chips::ChipInfo FlashSession::sizedInfo() const {
  chips::ChipInfo info = chip_->info;
  if (!chip_->sizeKnown()) info.size = reachableSize();
  return info;
}

bool FlashSession::eraseSizes(std::vector<std::uint32_t>& sizes) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identified();
  if (chip == nullptr) return finish(false);
  sizes = ostrave::eraseSizes(chip->info);
  return finish(true);
}

bool FlashSession::isBlank(const chips::ChipInfo& chip) {
  std::uint64_t size = reachableSize();
  std::vector<std::uint8_t> chunk(kBlankCheckChunk);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    if (!flash_.read(chip, at, chunk.data(), n)) return false;
    auto end = chunk.begin() + static_cast<std::ptrdiff_t>(n);
    auto dirty = std::find_if(chunk.begin(), end, [](std::uint8_t b) { return b != 0xFF; });
    if (dirty != end) {
      auto offset = at + static_cast<std::uint64_t>(dirty - chunk.begin());
      return fail(OSTRAVE_ERROR_VERIFY, format("chip erase incomplete: 0x%06llX reads 0x%02X",
                                               static_cast<unsigned long long>(offset), *dirty));
    }
  }
  return true;
}

bool FlashSession::program(std::uint32_t address, const std::uint8_t* data, int count,
                           int& written) {
  CallPlan plan = start(Call::Program);
  if (!plan.proceed) return false;
  if (identified() == nullptr) return finish(false);
  std::size_t n = 0;
  if (!clip(address, count, plan, n)) return finish(false);
  if (n == 0) {
    written = 0;
    return finish(true);
  }
  const chips::ChipInfo info = chip_->info;
  Id before{};
  std::array<std::uint8_t, 3> regs{};
  flash_.queueJedecId(before);
  flash_.queueStatus(info, regs);
  if (!flash_.flush() || !sameChip(before)) return finish(false);
  std::uint32_t now = std::uint32_t{regs[0]} | std::uint32_t{regs[1]} << 8 |
                      std::uint32_t{regs[2]} << 16;
  chips::ByteRange locked = chips::protectedRange(*info.protection, now, reachableSize());
  if (locked.overlaps(address, n)) {
    return refuseProtected(locked, now, format("program at 0x%06X", address));
  }
  // A chip still busy would ignore a bank or mode change before the pages.
  if ((now & spi25::kStatusBusy) != 0 &&
      !failFlash(flash_.settle(info), format("program at 0x%06X", address))) {
    return finish(false);
  }
  bool erased = knownErased(address, n);
  std::vector<std::uint8_t> back(erased ? 0 : n);
  Id after{};
  FlashFailure result =
      flash_.program(info, address, data, n, erased ? nullptr : back.data(), &after);
  programmed(address, n);
  if (!failFlash(result, format("program at 0x%06X", address))) return finish(false);
  if (!sameChip(after)) return finish(false);
  auto differs = std::mismatch(back.begin(), back.end(), data);
  if (differs.first != back.end()) {
    auto at = address + static_cast<std::uint32_t>(differs.first - back.begin());
    return fail(OSTRAVE_ERROR_VERIFY,
                format("program at 0x%06X failed: the chip holds 0x%02X where 0x%02X was written "
                       "(cells not erased?)",
                       at, *differs.first, *differs.second));
  }
  written = static_cast<int>(n);
  return finish(true);
}

bool FlashSession::read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) {
  CallPlan plan = start(Call::Read);
  if (!plan.proceed) return false;
  if (identified() == nullptr) return finish(false);
  std::size_t n = 0;
  if (!clip(address, count, plan, n)) return finish(false);
  if (n > 0) {
    link_.readAheadUpTo(reachableSize());
    Id id{};
    flash_.queueJedecId(id);
    if (!flash_.read(chip_->info, address, out, n) || !sameChip(id)) return finish(false);
  }
  delivered = static_cast<int>(n);
  return finish(true);
}

// ---- the optional ones ------------------------------------------------------------

bool FlashSession::forceChip(const std::string& chip) {
  if (!start(Call::Other).proceed) return false;
  if (chip.empty()) {
    forced_.reset();
    forgetChip();
    return finish(true);
  }
  const chips::ChipInfo* row = chips::findChipByName(chip);
  unsigned long id = 0;
  char* end = nullptr;
  if (row == nullptr && chip.size() == 6) {
    id = std::strtoul(chip.c_str(), &end, 16);
    if (end == chip.c_str() + chip.size()) row = chips::findChip(static_cast<std::uint32_t>(id));
  }
  if (row == nullptr) {
    return fail(OSTRAVE_ERROR_ARGUMENT, "the chip table has no chip named " + chip);
  }
  forced_ = *row;
  forgetChip();
  return finish(true);
}

bool FlashSession::chipReport(ChipReport& report) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  const chips::ChipInfo& info = chip->info;
  report = {};
  report.jedecId = chip->jedecId;
  report.maker = chip->inTable() ? info.maker : "";
  report.name = chip->inTable() ? info.name : "";
  report.size = info.size;
  report.pageSize = info.pageSize;
  report.statusRegisters = info.protection->registers;
  if (chip->inTable()) report.flags |= OSTRAVE_CHIP_IN_TABLE;
  if (chip->sizeKnown()) report.flags |= OSTRAVE_CHIP_SIZE_KNOWN;
  if (chip->source == FlashChip::Source::Sfdp) report.flags |= OSTRAVE_CHIP_SFDP;
  if (chip->source == FlashChip::Source::Signature) report.flags |= OSTRAVE_CHIP_RES_ONLY;
  if (info.size > spi25::kThreeByteLimit && SpiFlash::reachesPastThreeBytes(info)) {
    report.flags |= OSTRAVE_CHIP_4BYTE;
  }
  if (info.write == chips::WriteMode::SstAaiWord) report.flags |= OSTRAVE_CHIP_AAI;
  if (forced_) report.flags |= OSTRAVE_CHIP_FORCED;
  if (chip->inTable()) {
    report.minMv = info.voltage.minMv;
    report.maxMv = info.voltage.maxMv;
  }
  return finish(true);
}

bool FlashSession::readStatus(std::uint32_t& value, int& registers) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  auto now = status(chip->info);
  if (!now) return finish(false);
  value = *now;
  registers = chip->info.protection->registers;
  return finish(true);
}

bool FlashSession::writeStatus(std::uint32_t value, int count, bool volatileBits) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  const chips::ChipInfo info = chip->info;
  int registers = info.protection->registers;
  if (count < 1 || count > registers) {
    return fail(OSTRAVE_ERROR_ARGUMENT, format("this chip has %d status register%s", registers,
                                               registers == 1 ? "" : "s"));
  }
  auto now = status(info);
  if (!now) return finish(false);
  std::uint32_t given = count >= 3 ? 0xFFFFFFu : (std::uint32_t{1} << (8 * count)) - 1;
  std::uint32_t wanted = (*now & ~given) | (value & given);
  wroteStatus();
  return finish(failFlash(flash_.writeStatus(info, wanted, volatileBits), "status write"));
}

bool FlashSession::clearProtection() {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  const chips::ChipInfo info = chip->info;
  auto now = status(info);
  if (!now) return finish(false);
  if ((*now & chips::protectionBits(*info.protection)) == 0) return finish(true);
  std::uint32_t wanted = chips::withoutProtection(*info.protection, *now);
  wroteStatus();
  return finish(failFlash(flash_.writeStatus(info, wanted, false), "clear protection"));
}

bool FlashSession::protection(std::uint64_t& begin, std::uint64_t& end) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identify();
  if (chip == nullptr) return finish(false);
  auto now = status(chip->info);
  if (!now) return finish(false);
  chips::ByteRange locked = chips::protectedRange(*chip->info.protection, *now, reachableSize());
  begin = locked.empty() ? 0 : locked.begin;
  end = locked.empty() ? 0 : locked.end;
  return finish(true);
}

bool FlashSession::statusBitName(int reg, int bit, std::string& name) {
  if (!start(Call::Other).proceed) return false;
  const FlashChip* chip = identified();
  if (chip == nullptr) return finish(false);
  const chips::ProtectionLayout& layout = *chip->info.protection;
  if (reg < 0 || reg >= layout.registers || bit < 0 || bit > 7) {
    return fail(OSTRAVE_ERROR_ARGUMENT, "no such status register bit");
  }
  const char* text = layout.bitNames[static_cast<std::size_t>(reg * 8 + bit)];
  name = text != nullptr ? text : "";
  return finish(true);
}

void FlashSession::close() {
  if (!chip_ || chip_->info.size <= spi25::kThreeByteLimit) return;
  if (!start(Call::Other).proceed) return;
  flash_.leave(chip_->info);
}

}  // namespace brevix::ostrave
