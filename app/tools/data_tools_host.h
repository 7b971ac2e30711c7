// What the data tools need of the main window around them: its status line
// and boxes, whether a chip command holds the image, the edit mode, the
// worker, and programmer 0 for the one byte Look data reads.
#pragma once

#include <cstdint>
#include <string>

#include "app/chip/chip_link.h"

namespace brevix::app {

class OperationWorker;

class DataToolsHost {
 public:
  virtual ~DataToolsHost() = default;

  virtual void ShowStatus(const std::string& text, bool error, bool beep) = 0;
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
  // A chip command runs: Open is greyed and the working copy it reads must
  // not change under it.
  virtual bool CommandHoldsImage() const = 0;
  virtual bool EditModeOn() const = 0;
  // The operation worker; null before it starts and after shutdown.
  virtual OperationWorker* Worker() = 0;
  // The connect step on programmer 0 (the link state), one byte read on
  // that connection (false when it failed), and the connection closed.
  virtual LinkState ConnectChip() = 0;
  virtual bool ReadChipByte(std::uint32_t address, std::uint8_t& byte) = 0;
  virtual void CloseConnection() = 0;
  // The working copy changed: the size field and the sum code again.
  virtual void ShowSizeAndSumCode() = 0;
};

}  // namespace brevix::app
