// Detection: connect, close again and tell what was found. The window words
// it in two ways (the quiet detection at start and after device changes,
// and the reporting one behind Detect); qarm_flash's detect says more.
#pragma once

#include <cstdint>

#include "app/chip/chip_identity.h"
#include "app/chip/chip_link.h"

namespace brevix::app {

class ChipHost;

struct Detection {
  LinkState state = LinkState::None;
  // With a chip: whether its size may be used, and the size.
  ChipSizeState sizeState = ChipSizeState::Known;
  std::uint32_t chipSize = 0;
  ChipIdentity identity;
  // Without a programmer: why none could be opened, as the library says it.
  DeviceFailure device;
};

Detection DetectChip(ChipLink& link, ChipHost& host);

}  // namespace brevix::app
