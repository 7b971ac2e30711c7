#include "app/chip/write_costs.h"


#include "devices/chips/chip_table.h"

namespace brevix::app {
namespace {

// A command the programmer waits on, and its status poll, each cost a USB
// frame (1 ms) on a full-speed programmer.
constexpr double kCommandSeconds = 0.002;
// A programmer that does not tell its clock is taken to be as slow as a CH341A.
constexpr double kSlowestClockHz = 1.5e6;
// Command and address bytes before a page's data.
constexpr double kPageCommandBytes = 4;

double Seconds(const chips::BusyTime& time) { return time.typicalUs / 1e6; }

const chips::ChipTimings& TimingsOf(const ChipWriteFacts& facts) {
  const chips::ChipInfo* chip = facts.jedecId != 0 ? chips::findChip(facts.jedecId, facts.chipSize) : nullptr;
  if (chip == nullptr) chip = facts.jedecId != 0 ? chips::findChip(facts.jedecId) : nullptr;
  return chip != nullptr && chip->timings != nullptr ? *chip->timings : chips::kDefaultTimings;
}

// The table's time for each erase size (4, 32 and 64 KiB); a larger one
// (a die) at its share of the chip erase.
double EraseSeconds(const chips::ChipTimings& timings, std::uint32_t size, std::uint64_t chipSize) {
  return Seconds(chips::eraseTime(timings, chipSize, size));
}

}  // namespace

WriteCosts EstimateWriteCosts(const ChipWriteFacts& facts) {
  const chips::ChipTimings& timings = TimingsOf(facts);
  WriteCosts costs;
  for (const std::uint32_t size : NestedEraseSizes(facts.eraseSizes)) {
    costs.erases.push_back({.size = size, .seconds = EraseSeconds(timings, size, facts.chipSize) + kCommandSeconds});
  }
  if (facts.chipErase) costs.chipErase = Seconds(timings.chipErase) + kCommandSeconds;
  const double clockHz = facts.clockKhz != 0 ? facts.clockKhz * 1e3 : kSlowestClockHz;
  costs.pageSeconds = Seconds(timings.pageProgram) + (facts.pageSize + kPageCommandBytes) * 8 / clockHz;
  return costs;
}

}  // namespace brevix::app
