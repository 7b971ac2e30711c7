// What the chip commands need of whoever runs them: the two questions a
// command can ask, the events of its steps and its end, busy flags and a
// way to be told to stop. The main window words the events with its status
// line, boxes, progress bar and sounds; qarm_flash with lines on a
// terminal. The commands never see which one they talk to.
#pragma once

#include <cstdint>

#include "app/chip/chip_identity.h"
#include "app/chip/chip_link.h"
#include "app/chip/chip_outcome.h"

namespace brevix::app {

// What the user said to one difference found by the verify.
enum class DifferenceAnswer {
  Continue,         // show the next one too
  NoMoreReminders,  // count the rest without asking
  Stop,             // end the verify with the count so far
};

// What to do with an image shorter than the chip.
enum class ShortImageAnswer {
  AsIs,    // burn and compare the image's bytes; the rest of the chip is not looked at
  Pad,     // the rest counts as erased (FF): burned as FF, compared with FF
  Refuse,  // change nothing
};

class ChipHost {
 public:
  virtual ~ChipHost() = default;

  // The image is longer than the chip: true to burn (and verify) the first
  // `chipSize` bytes and leave the rest out.
  virtual bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) = 0;
  // The same for a verify on its own, which the window lets go ahead (and
  // says afterwards that the rest was not compared).
  virtual bool AcceptVerifyOverflow(std::uint64_t /*imageLength*/, std::uint32_t /*chipSize*/) { return true; }
  // The image is shorter than the chip (burn, verify, Auto).
  virtual ShortImageAnswer OnShortImage(std::uint64_t /*imageLength*/, std::uint32_t /*chipSize*/) {
    return ShortImageAnswer::AsIs;
  }
  // One byte of the chip differs from the image.
  virtual DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) = 0;

  // A step starts and moves (`done` bytes of `reference`). The erase is one
  // call to the programmer: it starts and finishes without moving.
  virtual void StepStarted(ChipStep step) = 0;
  virtual void StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) = 0;
  // The step is over, its connection closed when it ran alone; `outcome`
  // (its `step` set) says how it went.
  virtual void StepFinished(const ChipOutcome& outcome) = 0;
  // The command is over and its connection closed. A command that ended
  // before its first step has no `step`; otherwise its last step has
  // already finished.
  virtual void CommandFinished(const ChipOutcome& outcome) = 0;

  // The busy flag of a step: the window refuses to close while one is set.
  virtual void SetBusy(ChipStep step, bool busy) = 0;
  virtual bool Busy(ChipStep step) = 0;

  // True once the host is going away (the window shuts down, the user
  // pressed Ctrl+C): a transfer ends at its next block as if it failed.
  virtual bool StopRequested() = 0;

  // The connect step begins; it ended with `state` and, when a chip is
  // ready, the chip's identity (empty otherwise).
  virtual void OnConnecting() {}
  virtual void OnConnected(LinkState /*state*/, const ChipIdentity& /*identity*/) {}

  // Once a command, before it erases or burns: a 1.8 V chip on a
  // programmer that drives 3.3 V needs a 1.8 V adapter.
  virtual void OnLowVoltageChip(const ChipIdentity& /*identity*/) {}
};

// A host that shows nothing and asks nobody: for connecting only (the
// protection dialog, qarm_flash's detect). Questions are answered No.
class SilentChipHost : public ChipHost {
 public:
  bool AcceptOverflow(std::uint64_t, std::uint32_t) override { return false; }
  DifferenceAnswer OnDifference(std::uint64_t, std::uint8_t, std::uint8_t) override {
    return DifferenceAnswer::NoMoreReminders;
  }
  void StepStarted(ChipStep) override {}
  void StepProgress(ChipStep, std::uint64_t, std::uint64_t) override {}
  void StepFinished(const ChipOutcome&) override {}
  void CommandFinished(const ChipOutcome&) override {}
  void SetBusy(ChipStep, bool) override {}
  bool Busy(ChipStep) override { return false; }
  bool StopRequested() override { return false; }
};

}  // namespace brevix::app
