// The two detections: the quiet one at start and after device changes, and
// the reporting one behind Detect. Both connect, close again and say what
// they found; the link state.
#pragma once

namespace brevix::app {

class ChipHost;
class ChipLink;

int DetectQuiet(ChipLink& link, ChipHost& host);
int DetectReport(ChipLink& link, ChipHost& host);

}  // namespace brevix::app
