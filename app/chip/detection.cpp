#include "app/chip/detection.h"

namespace brevix::app {

Detection DetectChip(ChipLink& link, ChipHost& host) {
  Detection found;
  found.state = link.Connect(host);
  link.Close();
  found.sizeState = link.SizeState();
  found.chipSize = link.ChipSize();
  found.identity = link.Identity();
  return found;
}

}  // namespace brevix::app
