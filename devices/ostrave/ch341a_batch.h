// One exchange of CH341A traffic under construction: chip-select packets
// and SPI stream packets, cut into bulk transfers, and where each reply
// byte goes.
//
// The device clocks every byte of a stream packet, so a stream packet
// cannot be padded: one that is not full must be the short packet that
// ends its transfer. A pin packet stops at its end marker and is padded to
// a full packet, so more can follow it in the same transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "devices/usb/usb_access.h"

namespace brevix::ostrave {

class Ch341aBatch {
 public:
  Ch341aBatch();

  bool empty() const { return exchange_.out.empty(); }
  std::size_t streamBytes() const { return replyBytes_; }

  // One UIO packet with these sub-commands and the end marker.
  void pins(std::initializer_list<std::uint8_t> subCommands);
  // n bytes to clock out (0xFF where `mosi` is null), their replies to
  // `replyInto` (dropped where null) once the exchange is answered.
  void stream(const std::uint8_t* mosi, std::uint8_t* replyInto, std::size_t n);

  // Closes the last transfer; the exchange to send.
  usb::BulkExchange& exchange();
  // After a successful exchange: the replies, in chip bit order, to their
  // places. After a failed one: 0xFF there, as from an empty socket.
  void deliver();
  void deliverNothing();
  void clear();

 private:
  struct Destination {
    std::size_t replyOffset;
    std::uint8_t* into;
    std::size_t n;
  };

  void endTransfer();

  usb::BulkExchange exchange_;
  std::size_t transferStart_ = 0;
  std::size_t packetFill_ = 0;  // bytes in the last stream packet; 0 when none is open
  std::size_t replyBytes_ = 0;
  std::vector<Destination> destinations_;
};

}  // namespace brevix::ostrave
