#include "devices/ostrave/ch341a_session.h"

#include <algorithm>
#include <vector>

#include "devices/ostrave/ch341a_report.h"
#include "devices/ostrave/ostrave.h"
#include "devices/sim/spi25_commands.h"

namespace brevix::ostrave {
namespace spi25 = sim::spi25;
namespace {

constexpr std::size_t kBlankCheckChunk = 64 * 1024;

unsigned protectField(std::uint8_t status) { return (status & spi25::kStatusProtectBits) >> 2; }

std::uint32_t jedecValue(const std::array<std::uint8_t, 3>& bytes) {
  return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}

void reportLinkFailure(sim::UsbStatus status) {
  switch (status) {
    case sim::UsbStatus::Timeout:
      reportCh341a("the programmer does not answer on its bulk pipe (time-out): check the wiring "
                   "to the chip and that a chip sits in the socket");
      break;
    case sim::UsbStatus::NoDevice:
      reportCh341a("the programmer is gone (unplugged?); close it and open it again");
      break;
    default:
      reportCh341a("USB transfer failed: %s", sim::describe(status));
      break;
  }
}

}  // namespace

Ch341aSession::Ch341aSession(std::shared_ptr<Ch341aLink> link)
    : link_(std::move(link)), batched_(*link_) {}

bool Ch341aSession::selfTest() {
  if (!begin()) return false;
  return finish(link_->answersVersion());
}

bool Ch341aSession::setFlashInfo(int family, int size) {
  if (!begin()) return false;
  // The size is only an announcement: the chip's own identity decides.
  return finish(family == OSTRAVE_FAMILY_SPI25 && size >= 0 && identify().has_value());
}

bool Ch341aSession::setWriteTime(int writeTime) {
  if (!begin()) return false;
  // Page and erase times come from polling the chip, not from this value.
  return finish(writeTime >= 0 && identify().has_value());
}

bool Ch341aSession::getFlashInfo(int& family, int& sizeCode) {
  if (!begin()) return false;
  auto chip = identify();
  if (!chip) return finish(false);
  family = OSTRAVE_FAMILY_SPI25;
  sizeCode = chip->signature;
  return finish(true);
}

bool Ch341aSession::initFlash() {
  if (!begin()) return false;
  auto chip = identify();
  return finish(chip && eraseChecked(*chip) && isBlank(*chip));
}

bool Ch341aSession::program(std::uint32_t address, const std::uint8_t* data, int count,
                            int& written) {
  if (!begin()) return false;
  std::size_t n = 0;
  if (!clip(address, count, n)) return finish(false);
  if (n == 0) {
    written = 0;
    return finish(true);
  }
  JedecBytes before{};
  JedecBytes after{};
  batched_.queueJedecId(before);
  if (!batched_.program(address, data, n)) {
    if (link_->failure() == sim::UsbStatus::Ok) {
      reportCh341a("program at 0x%06X: the chip stayed busy after a page program", address);
    }
    return finish(false);
  }
  // Read back: a protected range or unerased cells keep other bits.
  std::vector<std::uint8_t> back(n);
  batched_.queueJedecId(after);
  if (!batched_.fastRead(address, back.data(), n)) return finish(false);
  if (!sameChip(before) || !sameChip(after)) return finish(false);
  auto differs = std::mismatch(back.begin(), back.end(), data);
  if (differs.first != back.end()) {
    auto offset = static_cast<std::uint32_t>(differs.first - back.begin());
    explainProgramFailure(address + offset, *differs.first, *differs.second);
    return finish(false);
  }
  written = static_cast<int>(n);
  return finish(true);
}

bool Ch341aSession::read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) {
  if (!begin()) return false;
  std::size_t n = 0;
  if (!clip(address, count, n)) return finish(false);
  if (n > 0) {
    JedecBytes jedec{};
    batched_.queueJedecId(jedec);
    if (!batched_.fastRead(address, out, n) || !sameChip(jedec)) return finish(false);
  }
  delivered = static_cast<int>(n);
  return finish(true);
}

bool Ch341aSession::finish(bool ok) {
  sim::UsbStatus failure = link_->failure();
  if (failure == sim::UsbStatus::Ok) return ok;
  unsigned bit = 1u << static_cast<unsigned>(failure);
  if ((reportedFailures_ & bit) == 0) reportLinkFailure(failure);
  reportedFailures_ |= bit;
  return false;
}

std::optional<ChipIdentity> Ch341aSession::identify() {
  identity_ = Spi25Driver(*link_).identify();
  if (link_->failure() != sim::UsbStatus::Ok) identity_.reset();
  return identity_;
}

// Bytes a read or program at `address` moves: cut at the chip end; nothing
// at or past it.
bool Ch341aSession::clip(std::uint32_t address, int count, std::size_t& n) {
  if (!identity_ && !identify()) return false;
  if (address >= identity_->size) return false;
  std::uint64_t room = identity_->size - address;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), room));
  return true;
}

// A chip swapped or pulled since it was identified must not pass for it.
bool Ch341aSession::sameChip(const JedecBytes& jedec) {
  if (link_->failure() != sim::UsbStatus::Ok) return false;
  if (identity_ && jedecValue(jedec) == identity_->jedecId) return true;
  reportCh341a("the chip no longer answers as the one detected (JEDEC id %06X, now %06X): "
               "detect it again",
               identity_ ? identity_->jedecId : 0u, jedecValue(jedec));
  identity_.reset();
  return false;
}

// A chip erase is ignored while any block is protected: refuse it up front.
bool Ch341aSession::eraseChecked(const ChipIdentity& chip) {
  Spi25Driver driver(*link_);
  std::uint8_t status = driver.readStatus();
  if (link_->failure() != sim::UsbStatus::Ok) return false;
  if (protectField(status) != 0) {
    reportCh341a("chip erase refused: block protection is on (status register 0x%02X, "
                 "BP2..BP0 = %u), so the chip would ignore the erase",
                 status, protectField(status));
    return false;
  }
  if (driver.eraseChip(chip.size)) return true;
  if (link_->failure() == sim::UsbStatus::Ok) {
    reportCh341a("chip erase failed: the chip refused the write enable or stayed busy");
  }
  return false;
}

bool Ch341aSession::isBlank(const ChipIdentity& chip) {
  std::vector<std::uint8_t> chunk(kBlankCheckChunk);
  for (std::uint64_t at = 0; at < chip.size; at += chunk.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), chip.size - at));
    if (!batched_.fastRead(static_cast<std::uint32_t>(at), chunk.data(), n)) return false;
    auto end = chunk.begin() + static_cast<std::ptrdiff_t>(n);
    auto dirty = std::find_if(chunk.begin(), end, [](std::uint8_t b) { return b != 0xFF; });
    if (dirty != end) {
      auto offset = at + static_cast<std::uint64_t>(dirty - chunk.begin());
      reportCh341a("chip erase incomplete: 0x%06llX reads 0x%02X",
                   static_cast<unsigned long long>(offset), *dirty);
      return false;
    }
  }
  return true;
}

void Ch341aSession::explainProgramFailure(std::uint32_t address, std::uint8_t held,
                                          std::uint8_t wanted) {
  std::uint8_t status = Spi25Driver(*link_).readStatus();
  if (link_->failure() != sim::UsbStatus::Ok) return;
  if (protectField(status) != 0) {
    reportCh341a("program at 0x%06X failed: block protection is on (status register 0x%02X, "
                 "BP2..BP0 = %u), and the chip ignores programs in its protected range",
                 address, status, protectField(status));
  } else {
    reportCh341a("program at 0x%06X failed: the chip holds 0x%02X where 0x%02X was written "
                 "(cells not erased?)",
                 address, held, wanted);
  }
}

}  // namespace brevix::ostrave
