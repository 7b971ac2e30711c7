// What the chip commands need of whoever runs them: a place for the status
// line and boxes, the two questions a command can ask, progress, sounds,
// busy flags and a way to be told to stop. The main window implements it
// with its status line, boxes and progress bar; qarm_flash with lines on a
// terminal. The commands never see which one they talk to.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::app {

struct ChipIdentity;

// The steps of the chip commands, each with its own busy flag; the
// transfers among them show progress.
enum class ChipStep { Erase, EmptyCheck, Read, Burn, Verify };

enum class ChipSound { Finish, Erase };

// What the user said to one difference found by the verify.
enum class DifferenceAnswer {
  Continue,         // show the next one too
  NoMoreReminders,  // count the rest without asking
  Stop,             // end the verify with the count so far
};

class ChipHost {
 public:
  virtual ~ChipHost() = default;

  // The window's texts: the status line (error colours, exclamation beep)
  // and a box owned by the window, with its answer (ui::IDOK, ...). A host
  // without a window says the same in its own words from the events below
  // and the commands' results.
  virtual void ShowStatus(const std::string& text, bool error, bool beep) = 0;
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
  virtual void PlaySound(ChipSound sound) = 0;

  // The image is longer than the chip: true to burn (and verify) the first
  // `chipSize` bytes and leave the rest out.
  virtual bool AcceptOverflow(std::uint64_t imageLength, std::uint32_t chipSize) = 0;
  // One byte of the chip differs from the image.
  virtual DifferenceAnswer OnDifference(std::uint64_t address, std::uint8_t fileByte, std::uint8_t chipByte) = 0;

  // A step starts, moves (`done` bytes of `reference`) and ends. The erase
  // is one call to the programmer: it starts and ends without moving.
  virtual void BeginStep(ChipStep step) = 0;
  virtual void StepProgress(ChipStep step, std::uint64_t done, std::uint64_t reference) = 0;
  virtual void EndStep(ChipStep step) = 0;

  // The busy flag of a step: the window refuses to close while one is set.
  virtual void SetBusy(ChipStep step, bool busy) = 0;
  virtual bool Busy(ChipStep step) = 0;

  // True once the host is going away (the window shuts down, the user
  // pressed Ctrl+C): a transfer ends at its next block as if it failed.
  virtual bool StopRequested() = 0;

  // The connect step begins; it ended with link state `state` and, in
  // state 2, the chip's identity (empty otherwise).
  virtual void OnConnecting() {}
  virtual void OnConnected(int /*state*/, const ChipIdentity&) {}
};

// A host that shows nothing and asks nobody: for connecting only (the
// protection dialog, qarm_flash's detect). Questions are answered No.
class SilentChipHost : public ChipHost {
 public:
  void ShowStatus(const std::string&, bool, bool) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return 1; }
  void PlaySound(ChipSound) override {}
  bool AcceptOverflow(std::uint64_t, std::uint32_t) override { return false; }
  DifferenceAnswer OnDifference(std::uint64_t, std::uint8_t, std::uint8_t) override {
    return DifferenceAnswer::NoMoreReminders;
  }
  void BeginStep(ChipStep) override {}
  void StepProgress(ChipStep, std::uint64_t, std::uint64_t) override {}
  void EndStep(ChipStep) override {}
  void SetBusy(ChipStep, bool) override {}
  bool Busy(ChipStep) override { return false; }
  bool StopRequested() override { return false; }
};

}  // namespace brevix::app
