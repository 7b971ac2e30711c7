#include "app/chip/write_plan.h"

#include <algorithm>
#include <limits>

namespace brevix::app {
namespace {

constexpr double kImpossible = std::numeric_limits<double>::infinity();

struct Option {
  double seconds = 0;
  std::vector<WriteAction> actions;
};

void Append(Option& to, Option&& part) {
  to.seconds += part.seconds;
  to.actions.insert(to.actions.end(), part.actions.begin(), part.actions.end());
}

// Walks the erase sizes from the largest down: each block is erased whole
// or left to its parts, whichever costs less.
class Planner {
 public:
  Planner(const WriteSurvey& survey, const WriteCosts& costs) : m_survey(survey), m_costs(costs) {}

  Option Plan() {
    if (m_costs.erases.empty()) {
      Option all;
      for (std::uint64_t at = m_survey.address; at < m_survey.End(); at += m_survey.sectorSize) Append(all, Sector(at));
      return all;
    }
    const std::size_t top = m_costs.erases.size() - 1;
    const std::uint64_t size = m_costs.erases[top].size;
    Option all;
    for (std::uint64_t at = m_survey.address / size * size; at < m_survey.End(); at += size) Append(all, Block(top, at));
    return all;
  }

 private:
  bool Inside(std::uint64_t address, std::uint64_t size) const {
    return address >= m_survey.address && address + size <= m_survey.End();
  }
  bool Touches(std::uint64_t address, std::uint64_t size) const {
    return address < m_survey.End() && address + size > m_survey.address;
  }
  double Reprogram(std::uint64_t address, std::uint64_t size) const {
    return static_cast<double>(m_survey.Count(m_survey.dataPages, address, size)) * m_costs.pageSeconds;
  }

  Option Block(std::size_t level, std::uint64_t address) {
    if (level == 0) return Sector(address);
    const std::uint64_t size = m_costs.erases[level].size;
    const std::uint64_t partSize = m_costs.erases[level - 1].size;
    Option parts;
    for (std::uint64_t at = address; at < address + size; at += partSize) {
      if (Touches(at, partSize)) Append(parts, Block(level - 1, at));
    }
    if (parts.seconds > 0 && Inside(address, size)) {
      const double erase = m_costs.erases[level].seconds + Reprogram(address, size);
      if (erase < parts.seconds) return {erase, {{WriteActionKind::Erase, address, size}}};
    }
    return parts;
  }

  // A sector whose changes only clear bits is programmed, unless its erase
  // costs less (it never does: the erase adds its own time).
  Option Sector(std::uint64_t address) {
    const std::uint32_t size = m_survey.sectorSize;
    const SectorChange change = m_survey.sectors[(address - m_survey.address) / size];
    if (change == SectorChange::Same) return {};
    const double erase = m_costs.erases.empty() ? kImpossible : m_costs.erases[0].seconds + Reprogram(address, size);
    const WriteAction eraseAction{WriteActionKind::Erase, address, size};
    if (change == SectorChange::Erase) return {erase, {eraseAction}};
    const double program =
        static_cast<double>(m_survey.Count(m_survey.changedPages, address, size)) * m_costs.pageSeconds;
    if (program <= erase) return {program, {{WriteActionKind::Program, address, size}}};
    return {erase, {eraseAction}};
  }

  const WriteSurvey& m_survey;
  const WriteCosts& m_costs;
};

}  // namespace

SectorChange PageChange(const std::uint8_t* chip, const std::uint8_t* wanted, std::size_t n) {
  SectorChange change = SectorChange::Same;
  for (std::size_t i = 0; i < n; ++i) {
    if (chip[i] == wanted[i]) continue;
    // A bit that must become 1 where the chip holds 0 needs the erase.
    if ((wanted[i] & ~chip[i]) != 0) return SectorChange::Erase;
    change = SectorChange::Clears;
  }
  return change;
}

std::uint64_t WriteSurvey::Count(const std::vector<bool>& pages, std::uint64_t from, std::uint64_t length) const {
  const std::uint64_t begin = std::max(from, address);
  const std::uint64_t end = std::min(from + length, End());
  std::uint64_t count = 0;
  for (std::uint64_t at = begin; at < end; at += pageSize) {
    if (pages[(at - address) / pageSize]) ++count;
  }
  return count;
}

std::optional<WritePlan> PlanWrite(const WriteSurvey& survey, const WriteCosts& costs, bool wholeChip) {
  Option best = Planner(survey, costs).Plan();
  if (wholeChip && costs.chipErase) {
    const double all =
        *costs.chipErase + static_cast<double>(survey.Count(survey.dataPages, survey.address, survey.Length())) *
                               costs.pageSeconds;
    if (best.seconds > 0 && all < best.seconds) {
      best = {all, {{WriteActionKind::EraseChip, survey.address, survey.Length()}}};
    }
  }
  if (best.seconds == kImpossible) return std::nullopt;
  return WritePlan{.actions = std::move(best.actions), .seconds = best.seconds};
}

std::vector<std::uint32_t> NestedEraseSizes(const std::vector<std::uint32_t>& sizes) {
  std::vector<std::uint32_t> nested;
  for (const std::uint32_t size : sizes) {
    if (size == 0) continue;
    if (nested.empty() || (size > nested.back() && size % nested.back() == 0)) nested.push_back(size);
  }
  return nested;
}

}  // namespace brevix::app
