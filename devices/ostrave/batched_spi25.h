// 25-series chip commands shaped for a link that answers in batches: a
// fast read is one exchange, and page programs go many to an exchange,
// each followed by a run of status reads that shows when it finished.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/ostrave/ch341a_link.h"

namespace brevix::ostrave {

class BatchedSpi25 {
 public:
  explicit BatchedSpi25(Ch341aLink& link) : link_(link) {}

  // Queues a JEDEC id read; `into` holds the three id bytes after the next
  // flush, so a check of the chip rides along with the next command.
  void queueJedecId(std::array<std::uint8_t, 3>& into);
  // False on a USB failure.
  bool fastRead(std::uint32_t address, std::uint8_t* out, std::size_t n);
  // Programs page by page; pages of all 0xFF are left as erased. False on
  // a USB failure or a chip that stays busy. It does not check the result:
  // a protected page or unerased cells fail silently, so the caller reads
  // the bytes back.
  bool program(std::uint32_t address, const std::uint8_t* data, std::size_t n);
  // Status reads until the chip is idle; false on time-out or no chip.
  bool waitReady(std::chrono::milliseconds limit);

  // Status reads queued after each page program now.
  std::size_t statusReadsPerPage() const;

 private:
  struct Page {
    std::uint32_t address;
    const std::uint8_t* data;
    std::size_t n;
  };

  std::size_t programExchange(const std::vector<Page>& pages, std::size_t first);
  void queuePage(const Page& page, std::uint8_t* statusInto, std::size_t statusReads);
  void queueStatusReads(std::uint8_t* into, std::size_t n);

  Ch341aLink& link_;
  // Grows when a page outlasts its status reads, so slow chips soon cost
  // no extra round trips; starts at one stream packet.
  std::size_t statusPackets_ = 1;
  bool failed_ = false;
};

}  // namespace brevix::ostrave
