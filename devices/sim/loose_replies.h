// How loosely a real device may answer, as far as the public drivers
// allow, for the emulated devices and the fake below libusb to answer so on
// request and show that a host takes such answers:
//
// - a CH347: the one-byte status of a configuration (C0h) or write (C4h)
//   frame other than 0x00, and a read's (C3h) data in frames of another
//   split than the model's full 507 bytes;
// - an FTDI MPSSE channel: a packet of modem-status bytes alone before the
//   data, and the data in short packets, as its latency timer sends them
//   when the SPI clock is slow.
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

inline constexpr std::size_t kLooseFt232hPiece = 100;  // the largest packet's data

// The packets a loose channel sends in place of one packet of the model.
std::vector<std::vector<std::uint8_t>> looselyPacketed(const std::vector<std::uint8_t>& packet);

}  // namespace brevix::sim
