#include "devices/sim/loose_replies.h"

#include <algorithm>

#include "devices/usb/ch347_protocol.h"
#include "devices/usb/ft232h_protocol.h"

namespace brevix::sim {
namespace ch347 = usb::ch347;

std::vector<std::vector<std::uint8_t>> looselyAnswered(std::vector<std::uint8_t> frame) {
  if (frame.size() < ch347::kHeaderSize) return {std::move(frame)};
  const std::uint8_t command = frame[0];
  const std::size_t length = static_cast<std::size_t>(frame[1] | frame[2] << 8);
  if (length + ch347::kHeaderSize != frame.size())
    return {std::move(frame)};  // not one whole frame
  if ((command == ch347::kSetConfig || command == ch347::kWrite) && length == 1) {
    frame[ch347::kHeaderSize] = kLooseCh347Status;
    return {std::move(frame)};
  }
  if (command != ch347::kRead || length <= kLooseCh347ReadPiece) return {std::move(frame)};
  std::vector<std::vector<std::uint8_t>> pieces;
  const std::uint8_t* data = frame.data() + ch347::kHeaderSize;
  for (std::size_t at = 0; at < length; at += kLooseCh347ReadPiece) {
    std::size_t n = std::min(kLooseCh347ReadPiece, length - at);
    std::vector<std::uint8_t> piece{command, static_cast<std::uint8_t>(n & 0xFF),
                                    static_cast<std::uint8_t>(n >> 8)};
    piece.insert(piece.end(), data + at, data + at + n);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<std::vector<std::uint8_t>> looselyPacketed(const std::vector<std::uint8_t>& packet) {
  namespace ft232h = usb::ft232h;
  if (packet.size() < ft232h::kStatusBytes) return {packet};
  std::vector<std::vector<std::uint8_t>> pieces{{packet[0], packet[1]}};
  for (std::size_t at = ft232h::kStatusBytes; at < packet.size(); at += kLooseFt232hPiece) {
    std::size_t n = std::min(kLooseFt232hPiece, packet.size() - at);
    std::vector<std::uint8_t> piece{packet[0], packet[1]};
    piece.insert(piece.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                 packet.begin() + static_cast<std::ptrdiff_t>(at + n));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace brevix::sim
