#include "app/chip/detection.h"

namespace brevix::app {

Detection DetectChip(ChipLink& link, ChipHost& host) {
  Detection found;
  found.state = link.Connect(host);
  link.Close();
  found.sizeState = link.SizeState();
  found.chipSize = link.ChipSize();
  found.identity = link.Identity();
  if (found.state == LinkState::None) found.device = link.OpenFailure();
  return found;
}

}  // namespace brevix::app
