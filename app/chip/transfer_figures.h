// The figures of a transfer as people read them: how fast it goes, how long
// it has taken and how long it will still take. The window's time text and
// qarm_flash's progress line say them the same way.
#pragma once

#include <cstdint>
#include <string>

namespace brevix::app {

// "812 KiB/s", "1.3 MiB/s", "17 B/s".
std::string SpeedText(double bytesPerSecond);
// "0:07", "12:40", "1:02:03".
std::string DurationText(double seconds);
// "took 4.2 s" under a minute, where whole seconds would say "0:00" for a
// fast read; "took 1:05" from there on.
std::string TimeTakenText(double seconds);

// The window's text beside the progress bar: the time since the command
// began, and once bytes have moved the step's speed and time left:
// "0:12  1.3 MiB/s  0:34 left". `laterSeconds` is what the command's later
// steps will take (Auto's verify while it burns): the time left is the
// whole command's. A step without a reference (the erase, one call) shows
// the time alone: its own end cannot be told.
std::string TransferTimeText(double commandSeconds, std::uint64_t done, std::uint64_t reference,
                             double stepSeconds, double laterSeconds = 0.0);

}  // namespace brevix::app
