#include "bench/devices/peer_traffic.h"

#include <algorithm>

#include "devices/chips/chip_table.h"

namespace brevix::bench {
namespace {

constexpr std::size_t kStreamBytes = 31;  // a CH341A stream packet's bytes past its command

std::uint32_t winbondOfSize(std::uint32_t size) {
  return size >= (8u << 20) ? 0xEF4017 : 0xEF4016;  // W25Q64JV, W25Q32JV
}

}  // namespace

ReplayChip::ReplayChip(std::uint32_t size)
    : size(size),
      pageTime(sim::busyTime(chips::findChip(winbondOfSize(size))->timings->pageProgram,
                             sim::ChipTimes::Typical)) {}

Ch341aCall::Ch341aCall(sim::ModelClock& clock, sim::HostQueue queue)
    : clock_(clock), schedule_(clock, queue) {}

Nanos Ch341aCall::pins(std::size_t bytes, Nanos work) { return schedule_.run(bytes, work, 0); }

void Ch341aCall::ignored(std::size_t bytes) { schedule_.run(bytes, 0, 0); }

Nanos Ch341aCall::stream(std::size_t n) {
  Nanos first = -1;
  for (std::size_t done = 0; done < n;) {
    std::size_t chunk = std::min(kStreamBytes, n - done);
    Nanos begin = schedule_.run(chunk + 1, sim::spiTime(clock_.timing(), chunk), chunk);
    if (first < 0) first = begin;
    done += chunk;
  }
  return first;
}

}  // namespace brevix::bench
