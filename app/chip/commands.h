// Command codes of the operation worker's slot.
#pragma once

#include <cstdint>

namespace brevix::app {

enum : std::uint8_t {
  CMD_AUTO = 1,
  CMD_ERASE = 2,
  CMD_BURN = 3,
  CMD_VERIFY = 4,
  CMD_READ = 5,
  CMD_EMPTY_CHECK = 6,
  CMD_DETECT_QUIET = 7,
  CMD_DETECT = 8,
  CMD_FIND = 9,
  CMD_WRITE_CHANGES = 10,  // the write that touches only the blocks that changed
  CMD_IDLE = 255,
};

}  // namespace brevix::app
