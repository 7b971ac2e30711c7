#include "devices/ostrave/spi_flash.h"

#include <algorithm>
#include <bit>

#include "devices/chips/spi25_commands.h"

namespace brevix::ostrave {
namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kFloating = kFloatingBus;
constexpr std::size_t kMostStatusGrowth = 16;
constexpr std::size_t kPagesPerExchange = 32;  // one 8192-byte block
// Status bytes read past the longest busy time seen.
constexpr std::size_t kStatusMargin = 2;
// Exchanges in a row in which no page took, the chip idle after each.
constexpr int kMostFruitlessExchanges = 3;
// The longest single poll of a long wait: what a finished erase may cost
// past its end.
constexpr std::chrono::milliseconds kLongestPoll{50};
constexpr std::size_t kAaiWordsPerExchange = 1024;
constexpr std::size_t kAaiProbeReads = 32;
constexpr milliseconds kLeastPageLimit{200};
constexpr milliseconds kStatusWriteLimit{1000};

bool erased(const std::uint8_t* data, std::size_t n) {
  return std::all_of(data, data + n, [](std::uint8_t b) { return b == 0xFF; });
}

// A status with a fail flag up; a floating bus's 0xFF is no status.
bool flags(std::uint8_t status, std::uint8_t failMask) {
  return failMask != 0 && status != kFloating && (status & failMask) != 0;
}

bool showsIdle(const std::uint8_t* status, std::size_t n) {
  return std::any_of(status, status + n,
                     [](std::uint8_t s) { return (s & spi25::kStatusBusy) == 0; });
}

}  // namespace

milliseconds pageProgramLimit(const chips::ChipInfo& chip) {
  auto most = milliseconds(20 * static_cast<std::int64_t>(chip.timings->pageProgram.maximumUs) / 1000);
  return std::max(kLeastPageLimit, most);
}

// ---- ids and status ------------------------------------------------------------

void SpiFlash::queueJedecId(std::array<std::uint8_t, 3>& into) {
  const std::uint8_t command = spi25::kJedecId;
  link_.queue(&command, 1, into.data(), into.size());
}

void SpiFlash::queueStatus(const chips::ChipInfo& chip, std::array<std::uint8_t, 3>& into) {
  into.fill(0);
  const chips::ProtectionLayout& layout = *chip.protection;
  for (int reg = 0; reg < layout.registers; ++reg) {
    const std::uint8_t command = layout.readOpcodes[static_cast<std::size_t>(reg)];
    link_.queue(&command, 1, &into[static_cast<std::size_t>(reg)], 1);
  }
}

std::optional<std::uint32_t> SpiFlash::readStatus(const chips::ChipInfo& chip) {
  std::array<std::uint8_t, 3> regs{};
  queueStatus(chip, regs);
  if (!link_.flush()) return std::nullopt;
  return std::uint32_t{regs[0]} | std::uint32_t{regs[1]} << 8 | std::uint32_t{regs[2]} << 16;
}

// ---- addressing ---------------------------------------------------------------

SpiFlash::Addressing SpiFlash::addressingOf(const chips::ChipInfo& chip) {
  if (chip.size <= spi25::kThreeByteLimit) return Addressing::Three;
  if (chip.fourByte.native) return Addressing::Native;
  if (chip.fourByte.mode) return Addressing::Mode;
  if (chip.fourByte.bankWrite != 0) return Addressing::Bank;
  return Addressing::Three;  // an unknown part: what three bytes reach
}

// A chip with native commands is never sent a 3-byte command in its
// 4-byte mode: one without a twin goes through the mode wherever it is
// addressed, or through the bank register.
SpiFlash::Addressing SpiFlash::wayOf(const chips::ChipInfo& chip, std::uint8_t opcode4) {
  Addressing way = addressingOf(chip);
  if (way != Addressing::Native || opcode4 != 0) return way;
  if (chip.fourByte.mode) return Addressing::Mode;
  if (chip.fourByte.bankWrite != 0) return Addressing::Bank;
  return Addressing::Three;
}

void SpiFlash::queueWriteEnable() {
  const std::uint8_t command = spi25::kWriteEnable;
  link_.queue(&command, 1, nullptr, 0);
}

void SpiFlash::prepareAddressing(const chips::ChipInfo& chip, std::uint64_t address) {
  prepareAddressing(chip, address, addressingOf(chip));
}

// The mode is entered once a call (another handle may have left it since),
// the bank register set whenever the bank changes.
void SpiFlash::prepareAddressing(const chips::ChipInfo& chip, std::uint64_t address,
                                 Addressing way) {
  switch (way) {
    case Addressing::Mode:
      if (modeEntered_) return;
      if (chip.fourByte.modeNeedsWriteEnable) queueWriteEnable();
      {
        const std::uint8_t command = spi25::kEnter4ByteMode;
        link_.queue(&command, 1, nullptr, 0);
      }
      modeEntered_ = true;
      modeLeftOn_ = true;
      return;
    case Addressing::Bank: {
      auto bank = static_cast<std::uint8_t>(address >> 24);
      if (bank_ == bank) return;
      if (chip.fourByte.bankNeedsWriteEnable) queueWriteEnable();
      const std::uint8_t command[] = {chip.fourByte.bankWrite, bank};
      link_.queue(command, sizeof command, nullptr, 0);
      bank_ = bank;
      if (bank != 0) bankLeftOn_ = true;
      return;
    }
    default:
      return;
  }
}

void SpiFlash::queueAddressed(const chips::ChipInfo& chip, std::uint8_t opcode3,
                              std::uint8_t opcode4, std::uint64_t address,
                              const std::uint8_t* tail, std::size_t tailCount, std::uint8_t* in,
                              std::size_t inCount) {
  queueAddressed(addressingOf(chip), opcode3, opcode4, address, tail, tailCount, in, inCount);
}

void SpiFlash::queueAddressed(Addressing way, std::uint8_t opcode3, std::uint8_t opcode4,
                              std::uint64_t address, const std::uint8_t* tail,
                              std::size_t tailCount, std::uint8_t* in, std::size_t inCount) {
  bool four = way == Addressing::Native || way == Addressing::Mode;
  std::vector<std::uint8_t> out;
  out.reserve(5 + tailCount);
  out.push_back(way == Addressing::Native ? opcode4 : opcode3);
  if (four) out.push_back(static_cast<std::uint8_t>(address >> 24));
  out.push_back(static_cast<std::uint8_t>(address >> 16));
  out.push_back(static_cast<std::uint8_t>(address >> 8));
  out.push_back(static_cast<std::uint8_t>(address));
  out.insert(out.end(), tail, tail + tailCount);
  link_.queue(out.data(), out.size(), in, inCount);
}

void SpiFlash::leave(const chips::ChipInfo& chip) {
  Addressing way = addressingOf(chip);
  bool mode = way == Addressing::Mode || (modeLeftOn_ && chip.fourByte.mode);
  bool bank = way == Addressing::Bank || (bankLeftOn_ && chip.fourByte.bankWrite != 0);
  if (!mode && !bank) return;
  if (mode) {
    if (chip.fourByte.modeNeedsWriteEnable) queueWriteEnable();
    const std::uint8_t command = spi25::kExit4ByteMode;
    link_.queue(&command, 1, nullptr, 0);
  }
  if (bank) {
    if (chip.fourByte.bankNeedsWriteEnable) queueWriteEnable();
    const std::uint8_t command[] = {chip.fourByte.bankWrite, 0};
    link_.queue(command, sizeof command, nullptr, 0);
  }
  // A transaction takes effect when chip select rises, which on some links
  // is at the start of the next one: a status read makes sure.
  std::uint8_t status = 0;
  queueStatusReads(&status, 1);
  link_.flush();
  beginCall();
  modeLeftOn_ = false;
  bankLeftOn_ = false;
}

void SpiFlash::queueUnlock(const chips::ChipInfo& chip) {
  const chips::ProtectionLayout& layout = *chip.protection;
  if (!layout.lockedAtPowerOn || layout.unlockOpcode == 0) return;
  queueWriteEnable();
  link_.queue(&layout.unlockOpcode, 1, nullptr, 0);
}

void SpiFlash::queueClearFailure(const chips::ChipInfo& chip) {
  const chips::EraseFailFlag& flag = chip.eraseFail;
  if (flag.readOpcode != 0 && flag.clearOpcode != 0) link_.queue(&flag.clearOpcode, 1, nullptr, 0);
}

// ---- read ---------------------------------------------------------------------

bool SpiFlash::read(const chips::ChipInfo& chip, std::uint64_t address, std::uint8_t* out,
                    std::size_t n) {
  const std::uint8_t dummy = 0xFF;
  for (std::size_t done = 0; done < n;) {
    std::uint64_t at = address + done;
    std::size_t piece = std::min(link_.readChunk(), n - done);
    // A bank ends where the next begins.
    if (addressingOf(chip) == Addressing::Bank) {
      std::uint64_t bankEnd = (at | (spi25::kThreeByteLimit - 1)) + 1;
      piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, bankEnd - at));
    }
    prepareAddressing(chip, at);
    queueAddressed(chip, spi25::kFastRead, spi25::kFastRead4, at, &dummy, 1, out + done, piece);
    if (!link_.flush()) return false;
    done += piece;
  }
  return true;
}

// ---- program ------------------------------------------------------------------

std::size_t SpiFlash::readsFor(std::chrono::nanoseconds time) const {
  std::chrono::nanoseconds byte = link_.spiByteTime();
  if (byte.count() <= 0) return link_.statusReadsPerPage();
  return static_cast<std::size_t>((time.count() + byte.count() - 1) / byte.count());
}

// Status bytes to read after a page: the chip's typical page time to begin
// with (a read that ends too soon only costs the next page a resend).
std::size_t SpiFlash::pageStatusReads(const chips::ChipInfo& chip) {
  if (timedChip_ != chip.jedecId) {
    timedChip_ = chip.jedecId;
    pageReads_ = 0;
    longestBusy_ = 0;
    pageCap_ = 0;
  }
  if (pageReads_ > 0) return pageReads_;
  if (link_.spiByteTime().count() <= 0) return link_.statusReadsPerPage();
  return readsFor(std::chrono::microseconds(chip.timings->pageProgram.typicalUs)) +
         kStatusMargin;
}

// The reads of a page at the chip's maximum time, with a quarter more: the
// link's bytes may go faster than the time it quotes for them.
std::size_t SpiFlash::pageReadsCap(const chips::ChipInfo& chip) const {
  if (link_.spiByteTime().count() <= 0) {
    return link_.statusReadsPerPage() * kMostStatusGrowth + kStatusMargin;
  }
  std::size_t most = readsFor(std::chrono::microseconds(chip.timings->pageProgram.maximumUs));
  return most + most / 4 + kStatusMargin;
}

// After an exchange whose pages had `reads` status reads each, `overran`
// of them outlasting theirs. Without an overrun the reads come down to the
// longest busy time seen: reads grown past a page's need cost every page
// after. Each overrun doubles them, up to the cap; pages that outlast the
// cap itself show bytes that go faster than the link says, and the cap
// grows.
void SpiFlash::pageTimesSeen(const chips::ChipInfo& chip, std::size_t reads,
                             std::size_t overran) {
  const std::size_t learnt = longestBusy_ > 0 ? longestBusy_ + 1 + kStatusMargin : 0;
  if (overran == 0) {
    if (learnt > 0) pageReads_ = learnt;
    return;
  }
  const std::size_t first = pageReadsCap(chip);
  if (pageCap_ == 0) pageCap_ = first;
  if (reads >= pageCap_ && link_.spiByteTime().count() > 0) {
    pageCap_ = std::min(2 * pageCap_, kMostStatusGrowth * first);
  }
  std::size_t grown = reads;
  for (std::size_t i = 0; i < overran && grown < pageCap_; ++i) grown *= 2;
  pageReads_ = std::max({learnt, reads, std::min(grown, pageCap_)});
}

FlashFailure SpiFlash::program(const chips::ChipInfo& chip, std::uint64_t address,
                               const std::uint8_t* data, std::size_t n, std::uint8_t* back,
                               std::array<std::uint8_t, 3>* idAfter) {
  const Tail tail{address, n, back, idAfter};
  queueUnlock(chip);  // rides with the first exchange
  if (chip.write == chips::WriteMode::SstAaiWord) {
    FlashFailure failure = programAai(chip, address, data, n);
    return failure != FlashFailure::None ? failure : finishTail(chip, tail);
  }
  std::vector<Page> pending;
  for (std::size_t done = 0; done < n;) {
    std::uint64_t at = address + done;
    std::size_t piece = std::min<std::size_t>(chip.pageSize - at % chip.pageSize, n - done);
    if (!erased(data + done, piece)) pending.push_back({at, data + done, piece});
    done += piece;
  }
  bool tailDone = false;
  int fruitless = 0;
  while (!pending.empty()) {
    std::size_t before = pending.size();
    FlashFailure failure = programExchange(chip, pending, tail, tailDone);
    if (failure != FlashFailure::None) return failure;
    // The chip is idle now; one that still takes no write enable refuses.
    fruitless = pending.size() < before ? 0 : fruitless + 1;
    if (fruitless >= kMostFruitlessExchanges) {
      failedAt_ = pending.front().address;
      return FlashFailure::WriteEnable;
    }
  }
  return tailDone ? FlashFailure::None : finishTail(chip, tail);
}

// Pages up to a block, and never across a bank change: a bank write sent
// while the chip is busy would be ignored and the pages after it land in
// the old bank.
std::size_t SpiFlash::batchSize(const chips::ChipInfo& chip,
                                const std::vector<Page>& pending) const {
  std::size_t n = std::min(pending.size(), kPagesPerExchange);
  if (addressingOf(chip) != Addressing::Bank) return n;
  std::uint64_t bank = pending.front().address >> 24;
  std::size_t same = 1;
  while (same < n && pending[same].address >> 24 == bank) ++same;
  return same;
}

// One exchange of pending pages. Each page is gated: a write enable, then
// one status read, then the page program and status reads for its time.
// The gate shows whether the page program runs: the chip idle with WEL
// set takes it; busy (the page before outlasted its reads) or WEL clear,
// the chip ignores it. So a page that took is known to have taken, one
// that did not stays pending, and no page is programmed twice.
FlashFailure SpiFlash::programExchange(const chips::ChipInfo& chip, std::vector<Page>& pending,
                                       const Tail& tail, bool& tailDone) {
  std::size_t count = batchSize(chip, pending);
  std::size_t reads = pageStatusReads(chip);
  std::vector<std::uint8_t> gates(count);
  std::vector<std::uint8_t> status(count * reads);
  for (std::size_t i = 0; i < count; ++i) {
    prepareAddressing(chip, pending[i].address);
    queueWriteEnable();
    queueStatusReads(&gates[i], 1);
    queueAddressed(chip, spi25::kPageProgram, spi25::kPageProgram4, pending[i].address,
                   pending[i].data, pending[i].n, nullptr, 0);
    queueStatusReads(status.data() + i * reads, reads);
  }
  bool last = count == pending.size();
  bool rides = last && queueTail(chip, tail);
  if (!link_.flush()) return FlashFailure::Link;
  const std::uint8_t failBit = programFailBit(chip);
  std::uint64_t lastTaken = pending.front().address;
  std::size_t kept = 0;
  std::size_t overran = 0;  // pages taken that outlasted their status reads
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* shown = status.data() + i * reads;
    if (gates[i] == kFloating &&
        std::all_of(shown, shown + reads, [](std::uint8_t s) { return s == kFloating; })) {
      return FlashFailure::NoChip;
    }
    // A page that failed keeps the chip busy with its flag up, and it
    // takes nothing more: the gate after it shows the flag, or its own
    // status reads do.
    if (flags(gates[i], failBit)) return programFlagged(chip, lastTaken);
    if (std::any_of(shown, shown + reads, [&](std::uint8_t s) { return flags(s, failBit); })) {
      return programFlagged(chip, pending[i].address);
    }
    bool took = (gates[i] & (spi25::kStatusBusy | spi25::kStatusWriteEnabled)) ==
                spi25::kStatusWriteEnabled;
    if (!took) {
      pending[kept++] = pending[i];
      continue;
    }
    // Any page program keeps a chip busy far longer than the gap before
    // the first status read: idle there means it never started.
    if ((shown[0] & spi25::kStatusBusy) == 0) {
      failedAt_ = pending[i].address;
      return FlashFailure::NotStarted;
    }
    lastTaken = pending[i].address;
    const std::uint8_t* idle = std::find_if(
        shown, shown + reads, [](std::uint8_t s) { return (s & spi25::kStatusBusy) == 0; });
    if (idle != shown + reads) {
      longestBusy_ = std::max(longestBusy_, static_cast<std::size_t>(idle - shown));
    } else {
      ++overran;
    }
  }
  pageTimesSeen(chip, reads, overran);
  bool idleAtEnd = (status.back() & spi25::kStatusBusy) == 0;
  tailDone = rides && idleAtEnd && kept == 0;
  pending.erase(std::copy(pending.begin() + static_cast<std::ptrdiff_t>(count), pending.end(),
                          pending.begin() + static_cast<std::ptrdiff_t>(kept)),
                pending.end());
  if (idleAtEnd) return FlashFailure::None;
  FlashFailure waited = waitReady(pageProgramLimit(chip),
                                  std::chrono::microseconds(chip.timings->pageProgram.typicalUs),
                                  failBit, FlashFailure::ProgramFailed);
  if (waited == FlashFailure::ProgramFailed) return programFlagged(chip, lastTaken);
  return waited;
}

std::uint8_t SpiFlash::programFailBit(const chips::ChipInfo& chip) {
  const chips::EraseFailFlag& flag = chip.eraseFail;
  return flag.readOpcode == spi25::kReadStatus ? flag.programMask : 0;
}

FlashFailure SpiFlash::programFlagged(const chips::ChipInfo& chip, std::uint64_t address) {
  failedAt_ = address;
  queueClearFailure(chip);
  link_.flush();
  return FlashFailure::ProgramFailed;
}

// The id and the read-back ride along when the read fits one exchange and
// one bank; false when they must go on their own.
bool SpiFlash::queueTail(const chips::ChipInfo& chip, const Tail& tail) {
  // A bank write after the pages could meet the chip busy and be ignored.
  bool sameBank = addressingOf(chip) != Addressing::Bank || bank_ == (tail.address >> 24);
  bool fits = tail.n > 0 && tail.n <= link_.readChunk() &&
              (tail.address >> 24) == ((tail.address + tail.n - 1) >> 24) && sameBank;
  if (tail.back != nullptr && !fits) return false;
  if (tail.idAfter != nullptr) queueJedecId(*tail.idAfter);
  if (tail.back == nullptr) return true;
  const std::uint8_t dummy = 0xFF;
  prepareAddressing(chip, tail.address);
  queueAddressed(chip, spi25::kFastRead, spi25::kFastRead4, tail.address, &dummy, 1, tail.back,
                 tail.n);
  return true;
}

FlashFailure SpiFlash::finishTail(const chips::ChipInfo& chip, const Tail& tail) {
  if (tail.idAfter != nullptr) queueJedecId(*tail.idAfter);
  if (tail.back == nullptr) return link_.flush() ? FlashFailure::None : FlashFailure::Link;
  return read(chip, tail.address, tail.back, tail.n) ? FlashFailure::None : FlashFailure::Link;
}

// A part that flags a failure in its status stays busy until the flag is
// cleared: an old failure is cleared first.
FlashFailure SpiFlash::settle(const chips::ChipInfo& chip) {
  const chips::EraseFailFlag& flag = chip.eraseFail;
  if (flag.readOpcode == spi25::kReadStatus) {
    std::uint8_t status = 0;
    queueStatusReads(&status, 1);
    if (!link_.flush()) return FlashFailure::Link;
    if (status != kFloating && (status & (flag.mask | flag.programMask)) != 0) {
      queueClearFailure(chip);
    }
  }
  return waitReady(pageProgramLimit(chip));
}

// The chip repeats its status for as long as the read goes on.
void SpiFlash::queueStatusReads(std::uint8_t* into, std::size_t n) {
  const std::uint8_t command = spi25::kReadStatus;
  link_.queue(&command, 1, into, n);
}

FlashFailure SpiFlash::programByte(const chips::ChipInfo& chip, std::uint64_t address,
                                   std::uint8_t value) {
  if (value == 0xFF) return FlashFailure::None;
  prepareAddressing(chip, address);
  queueWriteEnable();
  queueAddressed(chip, spi25::kPageProgram, spi25::kPageProgram4, address, &value, 1, nullptr, 0);
  return waitReady(pageProgramLimit(chip));
}

// SST's AAI: one write enable, the address with the first word, then a
// word a command, each followed by status reads, and 04h at the end. The
// chip ignores a word that comes while it is busy and puts the next one in
// its place, so no word may follow one whose status reads end busy: the
// first word of a session goes alone, to learn how many reads a word
// takes, and the others go with twice that. A word that still outlasts its
// reads fails the call (what followed it may sit a word early).
FlashFailure SpiFlash::programAai(const chips::ChipInfo& chip, std::uint64_t address,
                                  const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  if (n > 0 && (address & 1) != 0) {
    if (FlashFailure f = programByte(chip, address, data[0]); f != FlashFailure::None) return f;
    done = 1;
  }
  const std::uint8_t disable = spi25::kWriteDisable;
  bool started = false;
  while (n - done >= 2) {
    bool probe = aaiStatusReads_ == 0;
    std::size_t reads = probe ? kAaiProbeReads : aaiStatusReads_;
    std::size_t words = probe ? 1 : std::min((n - done) / 2, kAaiWordsPerExchange);
    std::vector<std::uint8_t> status(words * reads);
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint8_t* word = data + done + 2 * w;
      if (!started) {
        prepareAddressing(chip, address + done);
        queueWriteEnable();
        queueAddressed(chip, spi25::kAaiWordProgram, spi25::kAaiWordProgram, address + done,
                       word, 2, nullptr, 0);
        started = true;
      } else {
        const std::uint8_t next[] = {spi25::kAaiWordProgram, word[0], word[1]};
        link_.queue(next, sizeof next, nullptr, 0);
      }
      queueStatusReads(status.data() + w * reads, reads);
    }
    if (!link_.flush()) return FlashFailure::Link;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint8_t* shown = status.data() + w * reads;
      if (std::all_of(shown, shown + reads, [](std::uint8_t s) { return s == kFloating; })) {
        return FlashFailure::NoChip;
      }
      auto idle = std::find_if(shown, shown + reads,
                               [](std::uint8_t s) { return (s & spi25::kStatusBusy) == 0; });
      if (probe && idle != shown + reads) {
        aaiStatusReads_ = std::max<std::size_t>(2, 2 * static_cast<std::size_t>(idle - shown + 1));
      }
      if (idle != shown + reads) continue;
      aaiStatusReads_ = std::min(std::max<std::size_t>(reads, 2) * 2, kAaiProbeReads * 4);
      FlashFailure settled = waitReady(pageProgramLimit(chip));
      if (w + 1 < words || settled != FlashFailure::None) {
        link_.queue(&disable, 1, nullptr, 0);
        link_.flush();
        return settled != FlashFailure::None ? settled : FlashFailure::Busy;
      }
    }
    done += 2 * words;
  }
  if (started) {
    link_.queue(&disable, 1, nullptr, 0);
    if (!link_.flush()) return FlashFailure::Link;
  }
  if (done < n) return programByte(chip, address + done, data[done]);
  return FlashFailure::None;
}

// ---- status -------------------------------------------------------------

// 01h carries the first register, or all of them where the layout says;
// a register after those with a command of its own (31h, 11h) is written
// by it when its writable bits change.
FlashFailure SpiFlash::writeStatus(const chips::ChipInfo& chip, std::uint32_t status,
                                   bool volatileBits) {
  const chips::ProtectionLayout& layout = *chip.protection;
  if (volatileBits && !layout.volatileWrite) return FlashFailure::Unsupported;
  auto before = readStatus(chip);
  if (!before) return FlashFailure::Link;
  const auto byteOf = [&](int reg) { return static_cast<std::uint8_t>(status >> (8 * reg)); };
  const int carried = chips::registersWrittenBy01h(layout);
  std::array<std::uint8_t, chips::kMaxStatusRegisters> values{};
  for (int reg = 0; reg < carried; ++reg) values[static_cast<std::size_t>(reg)] = byteOf(reg);
  FlashFailure failure = writeRegister(chip, spi25::kWriteStatus, values.data(),
                                       static_cast<std::size_t>(carried), volatileBits);
  if (failure != FlashFailure::None) return failure;
  std::uint32_t reach = (std::uint32_t{1} << (8 * carried)) - 1;
  for (int reg = carried; reg < layout.registers; ++reg) {
    const std::uint8_t opcode = layout.writeOpcodes[static_cast<std::size_t>(reg)];
    const std::uint32_t bits = std::uint32_t{0xFF} << (8 * reg);
    if (opcode == 0 || ((status ^ *before) & layout.writable & bits) == 0) continue;
    const std::uint8_t value = byteOf(reg);
    failure = writeRegister(chip, opcode, &value, 1, volatileBits);
    if (failure != FlashFailure::None) return failure;
    reach |= bits;
  }
  auto now = readStatus(chip);
  if (!now) return FlashFailure::Link;
  reach &= layout.writable;
  return (*now & reach) == (status & reach) ? FlashFailure::None : FlashFailure::StatusKept;
}

FlashFailure SpiFlash::writeRegister(const chips::ChipInfo& chip, std::uint8_t opcode,
                                     const std::uint8_t* values, std::size_t n,
                                     bool volatileBits) {
  const chips::ProtectionLayout& layout = *chip.protection;
  std::uint8_t enable = spi25::kWriteEnable;
  if (layout.write == chips::StatusWrite::Sst || volatileBits) {
    enable = spi25::kVolatileStatusEnable;
  }
  link_.queue(&enable, 1, nullptr, 0);
  std::vector<std::uint8_t> command{opcode};
  command.insert(command.end(), values, values + n);
  link_.queue(command.data(), command.size(), nullptr, 0);
  return waitReady(kStatusWriteLimit);
}

FlashFailure SpiFlash::waitReady(milliseconds limit, std::chrono::nanoseconds expected,
                                 std::uint8_t failMask, FlashFailure flagged) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  const std::chrono::nanoseconds byte = link_.spiByteTime();
  std::chrono::nanoseconds polled{0};
  std::vector<std::uint8_t> status;
  for (;;) {
    std::size_t n = link_.statusReadsPerPage();
    if (byte.count() > 0 && expected > polled) {
      n = std::clamp(readsFor(expected - polled), n, readsFor(kLongestPoll));
    }
    status.assign(n, 0);
    queueStatusReads(status.data(), n);
    if (!link_.flush()) return FlashFailure::Link;
    if (std::all_of(status.begin(), status.end(), [](std::uint8_t s) { return s == kFloating; })) {
      return FlashFailure::NoChip;
    }
    if (std::any_of(status.begin(), status.end(),
                    [&](std::uint8_t s) { return flags(s, failMask); })) {
      return flagged;
    }
    if (showsIdle(status.data(), status.size())) return FlashFailure::None;
    polled += byte * static_cast<std::int64_t>(n);
    if (std::chrono::steady_clock::now() >= deadline || (byte.count() > 0 && polled >= limit)) {
      return FlashFailure::Busy;
    }
  }
}

}  // namespace brevix::ostrave
