// The choice a write that touches only what changed makes: what the compare
// found in each sector (the chip's smallest erase unit), and the cheapest
// way to bring every sector to its new bytes with the chip's erase sizes,
// by their busy times. Only what can be programmed is programmed without
// an erase: a program turns bits from 1 to 0, never back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevix::app {

// What one sector needs.
enum class SectorChange : std::uint8_t {
  Same,    // it holds its new bytes already
  Clears,  // every changed bit goes from 1 to 0: programming alone gets there
  Erase,   // some bit must go from 0 to 1: only an erase gets there
};

// What a page's old and new bytes need: nothing, a program, or an erase first.
SectorChange PageChange(const std::uint8_t* chip, const std::uint8_t* wanted, std::size_t n);

// What the compare found over one stretch of whole sectors.
struct WriteSurvey {
  std::uint64_t address = 0;  // on a sector boundary
  std::uint32_t sectorSize = 4096;
  std::uint32_t pageSize = 256;  // divides the sector size
  std::vector<SectorChange> sectors;
  std::vector<bool> changedPages;  // per page: the chip does not hold its new bytes
  std::vector<bool> dataPages;     // per page: its new bytes are not all FF (to program after an erase)

  std::uint64_t Length() const { return static_cast<std::uint64_t>(sectors.size()) * sectorSize; }
  std::uint64_t End() const { return address + Length(); }
  std::uint32_t PagesPerSector() const { return sectorSize / pageSize; }
  // Pages of [address, address + length) inside the survey that are set in `pages`.
  std::uint64_t Count(const std::vector<bool>& pages, std::uint64_t from, std::uint64_t length) const;
};

// One erase size of the chip and what one such erase costs.
struct EraseCost {
  std::uint32_t size = 0;
  double seconds = 0;
};

// What each way of writing costs, in seconds.
struct WriteCosts {
  // The sizes the chip erases by address, smallest first, each a multiple
  // of the one before (sizes that do not nest are left out).
  std::vector<EraseCost> erases;
  std::optional<double> chipErase;  // the whole chip in one command
  double pageSeconds = 0;           // programming one page, its transfer included
};

enum class WriteActionKind {
  Program,    // program the changed pages of a sector, without an erase
  Erase,      // erase one unit, then program its pages that are not all FF
  EraseChip,  // erase the whole chip, then program every page that is not all FF
};

struct WriteAction {
  WriteActionKind kind = WriteActionKind::Program;
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  friend bool operator==(const WriteAction&, const WriteAction&) = default;
};

struct WritePlan {
  std::vector<WriteAction> actions;  // in address order; empty: the chip holds it all
  double seconds = 0;                // what the plan costs by the costs it was made with
};

// The cheapest plan for `survey`: for each block of each erase size, one
// erase of it or the best of its parts, whichever costs less (the parts on
// a tie: they change less). An erase is only chosen inside the survey, so
// nothing outside it is touched. With `wholeChip` (the survey is the whole
// chip) a chip erase is weighed against it too. Nothing when a sector needs
// an erase that none of the allowed commands gives.
std::optional<WritePlan> PlanWrite(const WriteSurvey& survey, const WriteCosts& costs, bool wholeChip);

// The erase sizes of `sizes` (smallest first) that nest: the smallest, then
// each that is a multiple of the last one kept.
std::vector<std::uint32_t> NestedEraseSizes(const std::vector<std::uint32_t>& sizes);

}  // namespace brevix::app
