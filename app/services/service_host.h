// What the services of the Set and Help menus need of the main window: its
// status line and boxes, its buttons' sounds, the clock of programmer 0's
// next connect, and a quiet look at whether the programmer answers.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::app {

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  virtual void ShowStatus(const std::string& text, bool error, bool beep) = 0;
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
  // Gives the command buttons their hover and click sounds, or takes them away.
  virtual void SetButtonSounds(bool on) = 0;
  // The clock each connection asks of the programmer from now on, in kHz;
  // 0 leaves the programmer at its own.
  virtual void RequestClock(std::uint32_t khz) = 0;
  // A transfer runs or the worker is busy with a command.
  virtual bool CommandRunning() const = 0;
  // A quiet detection on programmer 0: true when a programmer answered.
  virtual bool ProgrammerAnswers() = 0;
};

}  // namespace brevix::app
