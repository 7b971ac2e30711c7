// How loosely a real CH347 may answer, as far as the public drivers allow:
// the one-byte status of a configuration (C0h) or write (C4h) frame other
// than 0x00, and a read's (C3h) data in frames of another split than the
// model's full 507 bytes. The emulated devices and the fake below libusb
// answer so on request, to show that a host takes such answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevix::sim {

inline constexpr std::uint8_t kLooseCh347Status = 0x01;
inline constexpr std::size_t kLooseCh347ReadPiece = 200;  // the largest read frame's data

// The frames a loose device sends in place of one answer frame of the
// model; anything that is not one whole frame as it came.
std::vector<std::vector<std::uint8_t>> looselyAnswered(std::vector<std::uint8_t> frame);

}  // namespace brevix::sim
