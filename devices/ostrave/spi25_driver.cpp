/*
 * Turns each chip operation into select-framed byte transfers on the shared bus. Program and erase
 * follow one order: writeEnable sends the enable and confirms it in the status register, the
 * command goes out, and waitReady polls until the busy bit clears. A failed program call can leave
 * earlier pages written.
 */
#include "devices/ostrave/spi25_driver.h"

#include <algorithm>
#include <array>

#include "devices/sim/spi25_commands.h"

namespace brevix::ostrave {
namespace spi25 = sim::spi25;
namespace {

// Datasheet maxima (page program 3 ms, chip erase about 20 s per MiB),
// with room for a slow USB link between host and chip.
constexpr std::chrono::milliseconds kPageProgramLimit{200};
constexpr std::chrono::milliseconds kChipEraseBase{10'000};
constexpr std::chrono::milliseconds kChipErasePerMiB{25'000};

// A status of all ones comes from a floating bus, not from a chip.
constexpr std::uint8_t kNoChipStatus = 0xFF;

// Address bits above 23 are dropped, which matches the 16 MiB ceiling in sizeFromIdentity.
std::array<std::uint8_t, 4> addressed(std::uint8_t opcode, std::uint32_t address) {
  return {opcode, static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(address)};
}

// The JEDEC capacity byte is the exponent itself, the signature one less: capacity 0x14 and
// signature 0x13 both give 1 << 20, 1 MiB. Zero means neither code is in range.
std::uint64_t sizeFromIdentity(std::uint8_t capacity, std::uint8_t signature) {
  if (capacity >= 16 && capacity <= 24) return std::uint64_t{1} << capacity;
  if (signature >= 0x0F && signature <= 0x17) return std::uint64_t{1} << (signature + 1);
  return 0;
}

}  // namespace

std::optional<ChipIdentity> Spi25Driver::identify() {
  std::array<std::uint8_t, 4> out{spi25::kJedecId, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 4> in{};
  sim::transact(bus_, out.data(), in.data(), in.size());
  std::uint8_t manufacturer = in[1];
  if (manufacturer == 0xFF || manufacturer == 0x00) return std::nullopt;

  std::array<std::uint8_t, 5> res{spi25::kSignature, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 5> answer{};
  sim::transact(bus_, res.data(), answer.data(), answer.size());

  ChipIdentity identity;
  identity.jedecId = (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
  identity.signature = answer[4];
  identity.size = sizeFromIdentity(in[3], identity.signature);
  // A chip that answered but whose size is unknown is reported as absent too.
  if (identity.size == 0) return std::nullopt;
  return identity;
}

std::uint8_t Spi25Driver::readStatus() {
  std::array<std::uint8_t, 2> out{spi25::kReadStatus, 0xFF};
  std::array<std::uint8_t, 2> in{};
  sim::transact(bus_, out.data(), in.data(), in.size());
  return in[1];
}

void Spi25Driver::read(std::uint32_t address, std::uint8_t* out, std::size_t n) {
  auto header = addressed(spi25::kRead, address);
  bus_.select();
  bus_.transfer(header.data(), nullptr, header.size());
  bus_.transfer(nullptr, out, n);
  bus_.deselect();
}

bool Spi25Driver::program(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::uint32_t at = address + static_cast<std::uint32_t>(done);
    // A page program must not cross a page boundary, where the chip would wrap to the page start:
    // with 256-byte pages, 32 bytes at 0x1F0 go as 16 and 16.
    std::size_t room = spi25::kPageSize - at % spi25::kPageSize;
    std::size_t piece = std::min(room, n - done);
    if (!writeEnable()) return false;
    auto header = addressed(spi25::kPageProgram, at);
    bus_.select();
    bus_.transfer(header.data(), nullptr, header.size());
    bus_.transfer(data + done, nullptr, piece);
    bus_.deselect();
    if (!waitReady(kPageProgramLimit)) return false;
    done += piece;
  }
  return true;
}

bool Spi25Driver::eraseChip(std::uint64_t chipSize) {
  if (!writeEnable()) return false;
  std::uint8_t command = spi25::kChipErase;
  sim::transact(bus_, &command, nullptr, 1);
  // Rounds up, so 512 KiB counts as one MiB and gets 10 s + 25 s.
  auto mebibytes = static_cast<std::chrono::milliseconds::rep>((chipSize + (1 << 20) - 1) >> 20);
  return waitReady(kChipEraseBase + kChipErasePerMiB * mebibytes);
}

bool Spi25Driver::writeEnable() {
  std::uint8_t command = spi25::kWriteEnable;
  sim::transact(bus_, &command, nullptr, 1);
  std::uint8_t status = readStatus();
  // All ones would also show the write-enable bit set, so the floating bus is ruled out first.
  return status != kNoChipStatus && (status & spi25::kStatusWriteEnabled) != 0;
}

bool Spi25Driver::waitReady(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::uint8_t status = readStatus();
    // 0xFF has the busy bit set; without this test an empty socket would poll until the deadline.
    if (status == kNoChipStatus) return false;
    if ((status & spi25::kStatusBusy) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace brevix::ostrave
