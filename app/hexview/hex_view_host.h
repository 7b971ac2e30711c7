// What the hex view needs of the main window around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brevix::app {

class HexViewHost {
 public:
  virtual ~HexViewHost() = default;

  virtual void ShowStatus(const std::string& text, bool error, bool beep) = 0;
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
  // A control and the menu item of the same id.
  virtual void EnableCommand(int id) = 0;
  virtual void EnableMenuCommand(int id) = 0;
  virtual void GrayMenuCommand(int id) = 0;
  // The working copy must not move under a burn or a verify transfer.
  virtual bool BurnRunning() const = 0;
  virtual bool VerifyRunning() const = 0;
  // The working copy changed: show its size and sum code again.
  virtual void ShowSizeAndSumCode() = 0;
  // The chosen byte (the grid's focus) moved or changed: its offset in the
  // image and its value, nothing for a place beyond the image's end;
  // nothing at all while no byte is chosen.
  virtual void ShowSelectedByte(std::optional<std::uint64_t> /*offset*/, std::optional<std::uint8_t> /*value*/) {}
};

}  // namespace brevix::app
