#include "devices/ostrave/batched_spi25.h"

#include <algorithm>

#include "devices/sim/ch341a_protocol.h"
#include "devices/sim/spi25_commands.h"

namespace brevix::ostrave {
namespace spi25 = sim::spi25;
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// One 8192-byte block of the program per exchange.
constexpr std::size_t kPagesPerExchange = 32;
constexpr std::size_t kMaxStatusPackets = 16;
constexpr std::chrono::milliseconds kPageProgramLimit{200};
// A status of all ones comes from a floating bus, not from a chip.
constexpr std::uint8_t kNoChipStatus = 0xFF;

bool erased(const std::uint8_t* data, std::size_t n) {
  return std::all_of(data, data + n, [](std::uint8_t b) { return b == 0xFF; });
}

bool showsIdle(const std::uint8_t* status, std::size_t n) {
  return std::any_of(status, status + n,
                     [](std::uint8_t s) { return (s & spi25::kStatusBusy) == 0; });
}

}  // namespace

void BatchedSpi25::queueJedecId(std::array<std::uint8_t, 3>& into) {
  const std::uint8_t command = spi25::kJedecId;
  link_.select();
  link_.queue(&command, nullptr, 1);
  link_.queue(nullptr, into.data(), into.size());
}

bool BatchedSpi25::fastRead(std::uint32_t address, std::uint8_t* out, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    std::size_t piece = std::min(kReadChunk, n - done);
    std::uint32_t at = address + static_cast<std::uint32_t>(done);
    const std::uint8_t header[] = {spi25::kFastRead, static_cast<std::uint8_t>(at >> 16),
                                   static_cast<std::uint8_t>(at >> 8),
                                   static_cast<std::uint8_t>(at), 0xFF /* dummy */};
    link_.select();
    link_.queue(header, nullptr, sizeof header);
    link_.queue(nullptr, out + done, piece);
    if (!link_.flush()) return false;
    done += piece;
  }
  return true;
}

bool BatchedSpi25::program(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
  std::vector<Page> pages;
  for (std::size_t done = 0; done < n;) {
    std::uint32_t at = address + static_cast<std::uint32_t>(done);
    std::size_t piece = std::min<std::size_t>(spi25::kPageSize - at % spi25::kPageSize, n - done);
    if (!erased(data + done, piece)) pages.push_back({at, data + done, piece});
    done += piece;
  }
  failed_ = false;
  for (std::size_t next = 0; next < pages.size() && !failed_;) {
    next = programExchange(pages, next);
  }
  return !failed_;
}

// Sends up to a block of pages; answers the index of the first page that
// is not known to be programmed. A page whose status reads end busy made
// the chip ignore the pages after it in the exchange, so they go again
// (programming the same bytes twice changes nothing).
std::size_t BatchedSpi25::programExchange(const std::vector<Page>& pages, std::size_t first) {
  std::size_t end = std::min(pages.size(), first + kPagesPerExchange);
  std::size_t reads = statusReadsPerPage();
  std::vector<std::uint8_t> status((end - first) * reads);
  for (std::size_t i = first; i < end; ++i) {
    queuePage(pages[i], status.data() + (i - first) * reads, reads);
  }
  if (!link_.flush()) {
    failed_ = true;
    return end;
  }
  for (std::size_t i = first; i < end; ++i) {
    if (showsIdle(status.data() + (i - first) * reads, reads)) continue;
    statusPackets_ = std::min(statusPackets_ * 2, kMaxStatusPackets);
    if (!waitReady(kPageProgramLimit)) failed_ = true;
    return i + 1;
  }
  return end;
}

void BatchedSpi25::queuePage(const Page& page, std::uint8_t* statusInto, std::size_t statusReads) {
  const std::uint8_t enable = spi25::kWriteEnable;
  link_.select();
  link_.queue(&enable, nullptr, 1);
  const std::uint8_t header[] = {spi25::kPageProgram, static_cast<std::uint8_t>(page.address >> 16),
                                 static_cast<std::uint8_t>(page.address >> 8),
                                 static_cast<std::uint8_t>(page.address)};
  link_.select();
  link_.queue(header, nullptr, sizeof header);
  link_.queue(page.data, nullptr, page.n);
  queueStatusReads(statusInto, statusReads);
}

// The chip repeats its status for as long as the read goes on.
void BatchedSpi25::queueStatusReads(std::uint8_t* into, std::size_t n) {
  const std::uint8_t command = spi25::kReadStatus;
  link_.select();
  link_.queue(&command, nullptr, 1);
  link_.queue(nullptr, into, n);
}

bool BatchedSpi25::waitReady(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint8_t> status(sim::ch341a::kStreamBytesPerPacket - 1);
  for (;;) {
    queueStatusReads(status.data(), status.size());
    if (!link_.flush()) return false;
    if (std::all_of(status.begin(), status.end(),
                    [](std::uint8_t s) { return s == kNoChipStatus; })) {
      return false;
    }
    if (showsIdle(status.data(), status.size())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

std::size_t BatchedSpi25::statusReadsPerPage() const {
  return statusPackets_ * sim::ch341a::kStreamBytesPerPacket - 1;
}

}  // namespace brevix::ostrave
