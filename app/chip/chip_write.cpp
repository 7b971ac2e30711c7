// The write that touches only what changed, the way flashrom writes: read
// the chip where the image goes and compare it sector by sector, skip what
// holds the image already, program without an erase where every changed
// bit goes from 1 to 0, erase the rest with the cheapest mix of the chip's
// erase sizes, program only the pages that are not all FF after an erase,
// and verify what was written.
//
// Nothing is left erased without a word: each erase is programmed right
// after it, a stop waits for the erase in hand to be programmed, and a
// write that fails inside one says which stretch now holds neither the old
// bytes nor the new ones. A region that does not start or end on a sector
// takes the chip's own bytes around it, read by the compare and written
// back with it.
#include <algorithm>
#include <cstring>
#include <map>

#include "app/chip/chip_ops.h"
#include "app/chip/write_costs.h"

namespace brevix::app {
namespace {

// The page programs of a range are planned in these when the chip does not
// tell its page (or tells one that does not divide its sectors).
constexpr std::uint32_t kPlanningPage = 256;
// The sectors a compare is counted in when the library cannot erase by
// address (only the chip erase sets bits then).
constexpr std::uint32_t kSectorWithoutRangeErase = 4096;
// A chip erase is programmed again in pieces this large, so that a stop
// can end it between them and say what is left erased.
constexpr std::uint64_t kChipErasePiece = 65536;

std::uint64_t AlignDown(std::uint64_t value, std::uint64_t unit) { return value / unit * unit; }
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

bool AllErased(const std::uint8_t* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0xFF; });
}

std::uint64_t DifferingBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

std::uint32_t PlanningPage(std::uint32_t told, std::uint32_t sectorSize) {
  const bool usable = told >= 16 && told <= kTransferBlockSize && (told & (told - 1)) == 0 && sectorSize % told == 0;
  return usable ? told : std::min(kPlanningPage, sectorSize);
}

}  // namespace

struct ChipCommands::ChangeWork {
  std::vector<ChipRegion> regions;   // by address
  std::vector<WriteSurvey> surveys;  // the regions, widened to whole sectors
  // The chip's bytes of each sector the regions cover only in part: what
  // goes back around them.
  std::map<std::uint64_t, std::vector<std::uint8_t>> kept;
  std::uint32_t sectorSize = 4096;
  WriteCosts costs;
  bool wholeChip = false;
  std::vector<WritePlan> plans;      // one a survey
  std::uint64_t planned = 0;         // bytes the plans' actions cover: the write step's reference
  std::uint64_t done = 0;            // of them, carried out
  std::vector<ChipSpan> toVerify;    // the erased blocks, which the verify reads back
  ChipSpan failedRun;                // the page run a failed program was writing

  const WriteSurvey& SurveyOf(std::uint64_t address) const {
    for (const WriteSurvey& survey : surveys) {
      if (address < survey.End()) return survey;
    }
    return surveys.back();
  }
  // The regions by address, and the stretches of whole sectors around them
  // that the compare reads: one for regions that share or touch a sector.
  void Lay(const std::vector<ChipRegion>& spans, std::uint64_t chipSize, std::uint32_t page) {
    for (const ChipRegion& span : spans) {
      if (span.length != 0) regions.push_back(span);
    }
    std::sort(regions.begin(), regions.end(),
              [](const ChipRegion& a, const ChipRegion& b) { return a.address < b.address; });
    for (const ChipRegion& region : regions) {
      const std::uint64_t begin = AlignDown(region.address, sectorSize);
      const std::uint64_t end = std::min(AlignUp(region.address + region.length, sectorSize), chipSize);
      if (!surveys.empty() && begin <= surveys.back().End()) {
        WriteSurvey& last = surveys.back();
        if (end > last.End()) last.sectors.resize((end - last.address) / sectorSize, SectorChange::Same);
        continue;
      }
      WriteSurvey survey;
      survey.address = begin;
      survey.sectorSize = sectorSize;
      survey.pageSize = page;
      survey.sectors.assign((end - begin) / sectorSize, SectorChange::Same);
      surveys.push_back(std::move(survey));
    }
    for (WriteSurvey& survey : surveys) {
      survey.changedPages.assign(survey.Length() / page, false);
      survey.dataPages.assign(survey.Length() / page, false);
    }
    wholeChip = surveys.size() == 1 && surveys[0].address == 0 && surveys[0].End() == chipSize;
  }

  std::uint64_t Covered(std::uint64_t from, std::uint64_t length) const {
    std::uint64_t covered = 0;
    for (const ChipRegion& region : regions) {
      const std::uint64_t begin = std::max(from, region.address);
      const std::uint64_t end = std::min(from + length, region.address + region.length);
      if (begin < end) covered += end - begin;
    }
    return covered;
  }
};

// One connection from the compare to the verify. Nothing changes before the
// compare has seen every sector and a plan exists for all of them.
bool ChipCommands::WriteChanges() {
  Begin(ChipCommand::Write);
  if (!m_image.ImageOpen()) {
    Fail(ChipFailure::NoImage);
    return End();
  }
  const LinkState state = Connect();
  if (state != LinkState::Chip) return FailConnect(state, true);
  if (!SizeUsable()) return End();
  const std::uint32_t chipSize = m_link.ChipSize();
  m_outcome.imageLength = m_image.WorkingLength();
  if (!m_outcome.regions && !ImageSizeAccepted(m_outcome.imageLength, chipSize, false)) {
    m_link.Close();
    Fail(ChipFailure::Declined);
    return End();
  }
  const std::optional<std::vector<ChipRegion>> spans = Spans(true);
  if (!spans) {
    m_link.Close();
    return End();
  }

  ChangeWork work;
  const std::vector<std::uint32_t> sizes = NestedEraseSizes(m_link.EraseSizes());
  work.sectorSize = sizes.empty() ? kSectorWithoutRangeErase : sizes.front();
  const std::uint32_t page = PlanningPage(m_link.Identity().pageSize, work.sectorSize);
  work.Lay(*spans, chipSize, page);
  work.costs = EstimateWriteCosts({.jedecId = m_outcome.identity.jedecId,
                                   .chipSize = chipSize,
                                   .eraseSizes = sizes,
                                   .chipErase = true,
                                   .pageSize = page,
                                   .clockKhz = m_outcome.clockKhz});

  WarnLowVoltage();
  m_link.PrepareProgramming();
  const bool written = SurveyChip(work) && PlanChanges(work) && WritePlanned(work) && VerifyWritten(work);
  m_link.Close();
  return End() && written;
}

// The compare: what each page needs, and the chip's bytes around the
// regions. A read of whole pages only: the chip's answer is cut to them.
bool ChipCommands::SurveyChip(ChangeWork& work) {
  std::uint64_t total = 0;
  for (const WriteSurvey& survey : work.surveys) total += survey.Length();
  std::uint8_t* const chip = m_chipBlock.data();
  std::uint8_t* const wanted = m_fileBlock.data();
  m_host.SetBusy(ChipStep::Compare, true);
  StartStep(ChipStep::Compare);
  bool ok = true;
  for (std::size_t s = 0; ok && s < work.surveys.size(); ++s) {
    WriteSurvey& survey = work.surveys[s];
    for (std::uint64_t at = survey.address; ok && at < survey.End();) {
      m_outcome.reached = at;
      const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, survey.End() - at));
      const std::optional<std::size_t> delivered = ReadBlock(at, chip, ask);
      const std::size_t n = delivered ? *delivered - *delivered % survey.pageSize : 0;
      if (delivered && n == 0) FailDevice({.error = DeviceError::Unknown, .text = ""});
      if (n == 0 || !Wanted(work, at, n, wanted, chip)) {
        ok = false;
        break;
      }
      for (std::uint64_t sector = AlignDown(at, work.sectorSize); sector < at + n; sector += work.sectorSize) {
        if (work.Covered(sector, work.sectorSize) == work.sectorSize) continue;
        std::vector<std::uint8_t>& kept = work.kept[sector];
        kept.resize(work.sectorSize);
        const std::uint64_t from = std::max(sector, at);
        const std::uint64_t to = std::min(sector + work.sectorSize, at + n);
        std::memcpy(kept.data() + (from - sector), chip + (from - at), to - from);
      }
      for (std::size_t offset = 0; offset < n; offset += survey.pageSize) {
        const std::uint64_t pageIndex = (at + offset - survey.address) / survey.pageSize;
        const SectorChange change = PageChange(chip + offset, wanted + offset, survey.pageSize);
        survey.changedPages[pageIndex] = change != SectorChange::Same;
        survey.dataPages[pageIndex] = !AllErased(wanted + offset, survey.pageSize);
        SectorChange& sector = survey.sectors[(at + offset - survey.address) / survey.sectorSize];
        sector = std::max(sector, change);
      }
      m_outcome.write.differing += DifferingBytes(chip, wanted, n);
      m_outcome.write.compared += n;
      at += n;
      m_outcome.bytes += n;
      m_outcome.reached = at;
      m_host.StepProgress(ChipStep::Compare, m_outcome.bytes, total);
    }
  }
  m_host.SetBusy(ChipStep::Compare, false);
  if (!ok) m_link.Close();
  FinishStep();
  return ok;
}

// A sector that needs an erase no command can give (a library without the
// range erase, a region short of the whole chip) stops the write before
// anything is changed.
bool ChipCommands::PlanChanges(ChangeWork& work) {
  for (const WriteSurvey& survey : work.surveys) {
    std::optional<WritePlan> plan = PlanWrite(survey, work.costs, work.wholeChip);
    if (!plan) return Fail(ChipFailure::NoRangeErase);
    for (const WriteAction& action : plan->actions) work.planned += action.length;
    work.plans.push_back(std::move(*plan));
  }
  return true;
}

// A stop is taken between actions, never between an erase and the
// programs that follow it.
bool ChipCommands::WritePlanned(ChangeWork& work) {
  if (work.planned == 0) return true;
  m_host.SetBusy(ChipStep::Write, true);
  StartStep(ChipStep::Write);
  bool ok = true;
  for (std::size_t p = 0; ok && p < work.plans.size(); ++p) {
    for (const WriteAction& action : work.plans[p].actions) {
      m_outcome.write.doneTo = action.address;
      m_outcome.reached = action.address;
      if (m_host.StopRequested()) ok = Fail(ChipFailure::Stopped);
      if (!ok || !CarryOut(work, action)) {
        ok = false;
        break;
      }
    }
  }
  if (ok) m_outcome.write.doneTo = work.surveys.back().End();
  m_host.SetBusy(ChipStep::Write, false);
  if (!ok) m_link.Close();
  FinishStep();
  return ok;
}

bool ChipCommands::CarryOut(ChangeWork& work, const WriteAction& action) {
  const WriteSurvey& survey = work.SurveyOf(action.address);
  const std::uint64_t end = action.address + action.length;
  WriteFigures& figures = m_outcome.write;
  const auto advance = [&](std::uint64_t bytes) {
    work.done += bytes;
    m_outcome.bytes = work.done;
    m_host.StepProgress(ChipStep::Write, work.done, work.planned);
  };
  if (action.kind == WriteActionKind::Program) {
    if (!ProgramPages(work, action.address, end, survey.changedPages, survey, false)) {
      figures.unfinished = work.failedRun;
      return false;
    }
    advance(action.length);
    return true;
  }
  const DeviceResult erased =
      action.kind == WriteActionKind::EraseChip ? m_link.Erase() : m_link.EraseRange(action.address, action.length);
  if (!erased.ok()) {
    // What an erase that failed left is not known: as good as erased. One
    // refused for the protection was refused whole.
    if (erased.failure.error != DeviceError::Protected) figures.unfinished = ChipSpan{action.address, action.length};
    FailDevice(erased.failure);
    return false;
  }
  ++figures.erases;
  figures.erased += action.length;
  if (action.kind == WriteActionKind::EraseChip) figures.chipErased = true;
  work.toVerify.push_back({action.address, action.length});
  const std::uint64_t piece = action.kind == WriteActionKind::EraseChip ? kChipErasePiece : action.length;
  for (std::uint64_t at = action.address; at < end; at += piece) {
    // Only a chip erase stops on the way: its programs take minutes.
    if (at != action.address && m_host.StopRequested()) {
      figures.unfinished = ChipSpan{at, end - at};
      return Fail(ChipFailure::Stopped);
    }
    m_outcome.reached = at;
    if (!ProgramPages(work, at, std::min(at + piece, end), survey.dataPages, survey, true)) {
      figures.unfinished = ChipSpan{work.failedRun.address, end - work.failedRun.address};
      return false;
    }
    advance(std::min(piece, end - at));
  }
  return true;
}

// The pages of [from, to) set in `pages`, in runs of up to a block. Each
// call goes straight to the link: a stop must not come between an erase
// and its programs. A program into cells that were not erased is read back
// by the library as it goes (the call fails when the chip does not hold
// it): the verify need not read it again, which on a link that reads ahead
// would cost the rest of its 64 KiB window for each page.
bool ChipCommands::ProgramPages(ChangeWork& work, std::uint64_t from, std::uint64_t to,
                                const std::vector<bool>& pages, const WriteSurvey& survey, bool erased) {
  std::uint8_t* const data = m_fileBlock.data();
  const auto marked = [&](std::uint64_t at) { return pages[(at - survey.address) / survey.pageSize]; };
  for (std::uint64_t at = from; at < to;) {
    if (!marked(at)) {
      at += survey.pageSize;
      continue;
    }
    std::uint64_t runEnd = at;
    while (runEnd < to && runEnd - at < kTransferBlockSize && marked(runEnd)) runEnd += survey.pageSize;
    const std::size_t n = static_cast<std::size_t>(runEnd - at);
    work.failedRun = ChipSpan{at, n};
    if (!Wanted(work, at, n, data, nullptr)) return false;
    for (std::size_t done = 0; done < n;) {
      m_outcome.reached = at + done;
      const DeviceResult written = m_link.Program(at + done, data + done, n - done);
      if (!written.ok()) {
        FailDevice(written.failure);
        return false;
      }
      done += written.count;
    }
    m_outcome.write.programmed += n;
    if (!erased) m_outcome.write.verified += n;
    at = runEnd;
  }
  return true;
}

// Reads back every erased block, its programs with it, and compares it with
// what it should hold, asking about each difference as the verify does.
bool ChipCommands::VerifyWritten(ChangeWork& work) {
  if (work.toVerify.empty()) return true;
  std::sort(work.toVerify.begin(), work.toVerify.end(),
            [](const ChipSpan& a, const ChipSpan& b) { return a.address < b.address; });
  std::vector<ChipSpan> spans;
  for (const ChipSpan& span : work.toVerify) {
    if (!spans.empty() && span.address <= spans.back().End()) {
      spans.back().length = std::max(spans.back().End(), span.End()) - spans.back().address;
    } else {
      spans.push_back(span);
    }
  }
  std::uint64_t total = 0;
  for (const ChipSpan& span : spans) total += span.length;
  std::uint8_t* const chip = m_chipBlock.data();
  std::uint8_t* const wanted = m_fileBlock.data();
  m_host.SetBusy(ChipStep::Verify, true);
  StartStep(ChipStep::Verify);
  std::int64_t errors = 0;
  bool remind = true;
  bool ok = true;
  for (std::size_t s = 0; ok && s < spans.size(); ++s) {
    for (std::uint64_t at = spans[s].address; ok && at < spans[s].End();) {
      m_outcome.reached = at;
      const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBlockSize, spans[s].End() - at));
      const std::optional<std::size_t> delivered = ReadBlock(at, chip, ask);
      if (!delivered || !Wanted(work, at, *delivered, wanted, nullptr)) {
        ok = false;
        break;
      }
      const bool same = std::memcmp(chip, wanted, *delivered) == 0;
      for (std::size_t i = 0; !same && i < *delivered; ++i) {
        if (chip[i] == wanted[i]) continue;
        m_outcome.differences = ++errors;
        if (!remind) continue;
        const DifferenceAnswer answer = m_host.OnDifference(at + i, wanted[i], chip[i]);
        if (answer == DifferenceAnswer::Stop) {
          ok = false;
          break;
        }
        if (answer == DifferenceAnswer::NoMoreReminders) remind = false;
      }
      at += *delivered;
      m_outcome.write.verified += *delivered;
      m_outcome.bytes += *delivered;
      m_outcome.reached = at;
      m_host.StepProgress(ChipStep::Verify, m_outcome.bytes, total);
    }
  }
  if (errors > 0) Fail(ChipFailure::Differences);
  m_host.SetBusy(ChipStep::Verify, false);
  FinishStep();
  return ok && errors == 0;
}

bool ChipCommands::Wanted(const ChangeWork& work, std::uint64_t address, std::size_t n, std::uint8_t* out,
                          const std::uint8_t* chip) {
  const std::uint64_t end = address + n;
  const auto own = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at < to;) {
      const std::uint64_t sector = AlignDown(at, work.sectorSize);
      const std::uint64_t stop = std::min(to, sector + work.sectorSize);
      if (chip != nullptr) {
        std::memcpy(out + (at - address), chip + (at - address), stop - at);
      } else {
        const auto kept = work.kept.find(sector);
        if (kept == work.kept.end()) return Fail(ChipFailure::File);
        std::memcpy(out + (at - address), kept->second.data() + (at - sector), stop - at);
      }
      at = stop;
    }
    return true;
  };
  std::uint64_t at = address;
  for (const ChipRegion& region : work.regions) {
    const std::uint64_t regionEnd = region.address + region.length;
    if (regionEnd <= at) continue;
    if (region.address >= end) break;
    if (region.address > at && !own(at, region.address)) return false;
    const std::uint64_t from = std::max(at, region.address);
    const std::uint64_t to = std::min(end, regionEnd);
    const std::size_t length = static_cast<std::size_t>(to - from);
    if (ReadImage(region.imageOffset + (from - region.address), out + (from - address), length) != length) {
      return Fail(ChipFailure::File);
    }
    at = to;
  }
  return at >= end || own(at, end);
}

}  // namespace brevix::app
