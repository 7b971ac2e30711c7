// The chip commands: erase, empty check, read, burn, verify, Auto, and the
// write that touches only what changed; on the whole chip or on regions. They
// run one at a time on one programmer (the window's worker, or a thread of
// qarm_flash), talk to it through its ChipLink and tell a ChipHost what
// happens: step events, the two questions, and each step's and the
// command's outcome, which the host words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/chip_host.h"
#include "app/chip/chip_link.h"
#include "app/chip/chip_outcome.h"
#include "app/chip/chip_region.h"
#include "app/chip/write_plan.h"
#include "platform/file.h"

namespace brevix::app {

// What the chip commands need of the image: the window's open image and hex
// view, or a file of the command line.
class ChipImageLink {
 public:
  virtual ~ChipImageLink() = default;

  virtual bool ImageOpen() = 0;
  virtual std::uint64_t WorkingLength() = 0;
  // Up to `length` bytes of the working copy at `offset`: the count read.
  virtual std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // The file a chip read writes: the window's chip image (z_orn0.dll), or
  // the temporary file of qarm_flash's read.
  virtual std::string ChipImagePath() = 0;
  // Lets go of that file while it is the image's source, so it can be rewritten.
  virtual void ReleaseChipImage() = 0;
  // Takes the complete read: the window makes its chip image the image
  // ("chip dates"), qarm_flash puts the file in FILE's place. True when
  // that worked; only a complete read gets here.
  virtual bool OpenChipImage() = 0;
  virtual bool EditModeOn() = 0;
  // Edit mode off, before a read replaces the image under it.
  virtual void LeaveEditMode() = 0;
};

// Any of the `ChipImageLink` functions a command without an image needs:
// erase and the empty check.
class NoChipImage final : public ChipImageLink {
 public:
  bool ImageOpen() override { return false; }
  std::uint64_t WorkingLength() override { return 0; }
  std::size_t ReadWorking(std::uint64_t, void*, std::size_t) override { return 0; }
  std::string ChipImagePath() override { return ""; }
  void ReleaseChipImage() override {}
  bool OpenChipImage() override { return false; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}
};

class ChipCommands {
 public:
  ChipCommands(ChipLink& link, ChipHost& host, ChipImageLink& image);
  ~ChipCommands();
  ChipCommands(const ChipCommands&) = delete;
  ChipCommands& operator=(const ChipCommands&) = delete;

  // The commands that follow work on these parts of the chip alone, which
  // must not overlap; none (the start): the whole chip, or as much of it as
  // the image fills. The size question is not asked for regions: each
  // takes its own bytes of the image.
  void SetRegions(std::vector<ChipRegion> regions, RegionImage layout);

  // Runs one command on a connection of its own; true when it did its
  // work. The host hears the steps and the end; Outcome() keeps what came
  // of it. A verify while the host's verify runs does nothing at all.
  bool Run(ChipCommand command);

  const ChipOutcome& Outcome() const { return m_outcome; }

 private:
  using Block = std::array<std::uint8_t, kTransferBlockSize>;

  // `alone`: the command runs on its own and connects (and closes) itself;
  // clear inside Auto, which holds the connection.
  bool EraseChip(bool alone);
  bool BlankCheck();
  bool ReadChip();
  bool BurnChip(bool alone);
  bool VerifyChip(bool alone);
  bool AutoProgram();
  bool WriteChanges();

  void Begin(ChipCommand command);
  LinkState Connect();
  // Tells the host that the command is over; true when it did its work.
  bool End();
  // A step inside Auto only says how it went; alone, it ends the command.
  bool Conclude(bool alone);
  void StartStep(ChipStep step);
  void FinishStep();

  // Records the first reason the command failed; false.
  bool Fail(ChipFailure failure);
  void FailDevice(const DeviceFailure& failure);
  // Link state None or Device of a command that connected itself.
  bool FailConnect(LinkState state, bool close);
  // After a connect to a chip: false (and closed) when its size is not to be used.
  bool SizeUsable();

  // One device transfer: the bytes it moved, or nothing (and the reason
  // recorded). A stop ends a transfer loop the same way.
  std::optional<std::size_t> ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::size_t count);
  std::optional<std::size_t> ProgramBlock(std::uint64_t address, const std::uint8_t* data, std::size_t count);

  // The parts of the chip the command works on: the regions, checked
  // against the chip (and, with `imageBound`, the image); else the whole
  // chip, with `imageBound` as far as the image (padded: the chip) reaches.
  // Nothing (the failure recorded) when a region does not fit.
  std::optional<std::vector<ChipRegion>> Spans(bool imageBound);
  // The spans' bytes: the reference of a step's progress.
  static std::uint64_t Total(const std::vector<ChipRegion>& spans);
  // Before anything is erased: every span on the chip's erase blocks, and
  // a way to erase it; false (recorded) when not.
  bool Erasable(const std::vector<ChipRegion>& spans);

  bool EraseStep(bool alone, const std::vector<ChipRegion>& spans);
  bool EraseSpans(const std::vector<ChipRegion>& spans);
  bool ReadIntoChipImage(const std::vector<ChipRegion>& spans, platform::File& chipImage);
  // The size questions of an image longer or shorter than the chip; true
  // to go on (the answer to a short image is kept in the outcome).
  bool ImageSizeAccepted(std::uint64_t length, std::uint32_t chipSize, bool verifyAlone);
  // Once a command, before a step that changes the chip.
  void WarnLowVoltage();
  // The image's bytes at `offset`, with FF past its end when padded: the
  // count read (0: the file failed).
  std::size_t ReadImage(std::uint64_t offset, std::uint8_t* buffer, std::size_t want);
  bool BurnImage(bool alone, std::uint64_t length, const std::vector<ChipRegion>& spans);
  std::optional<std::size_t> OfferBlock(std::uint64_t address, std::uint64_t imageOffset, std::uint64_t left);
  // Differences counted, or -1 when a read failed.
  std::int64_t CompareWithChip(const std::vector<ChipRegion>& spans, std::uint64_t reference);

  // The write that touches only what changed (chip_write.cpp).
  struct ChangeWork;
  bool SurveyChip(ChangeWork& work);
  bool PlanChanges(ChangeWork& work);
  bool WritePlanned(ChangeWork& work);
  bool CarryOut(ChangeWork& work, const WriteAction& action);
  bool ProgramPages(ChangeWork& work, std::uint64_t from, std::uint64_t to, const std::vector<bool>& pages,
                    const WriteSurvey& survey, bool erased);
  bool VerifyWritten(ChangeWork& work);
  // The image's bytes at chip addresses inside the regions, the chip's
  // own bytes (`chip`, else those kept) between them; false when the image
  // could not be read.
  bool Wanted(const ChangeWork& work, std::uint64_t address, std::size_t n, std::uint8_t* out,
              const std::uint8_t* chip);

  ChipLink& m_link;
  ChipHost& m_host;
  ChipImageLink& m_image;
  Block m_chipBlock{};  // the transfer buffer: the chip's bytes
  Block m_fileBlock{};  // the verify's second buffer: the image's bytes
  ChipOutcome m_outcome;
  bool m_voltageWarned = false;
  std::vector<ChipRegion> m_regions;
  RegionImage m_regionImage = RegionImage::RegionBytes;
};

}  // namespace brevix::app
