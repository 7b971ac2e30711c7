// The open serial channels by channel number (0..255), for the notification
// window, which reaches a port only through this table and only under its
// lock: a channel is removed here before its port is released, so the
// window never uses a port that is going away.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "comm/serial/serial_channel.h"

namespace brevix::comm {

constexpr std::int32_t kSerialChannelCount = 256;

inline bool IsSerialChannelNumber(std::int32_t channelNumber) {
  return channelNumber >= 0 && channelNumber < kSerialChannelCount;
}

class SerialPortTable {
 public:
  // Never destroyed: the window may be torn down while the process exits.
  static SerialPortTable& Instance();

  void Enter(std::int32_t channelNumber, CSerialIceComm* channel);
  // Only when `channel` is the one entered under that number.
  void Remove(std::int32_t channelNumber, const CSerialIceComm* channel);

  // Runs use(channel, port) under the lock when the channel is entered and
  // its port open; false otherwise. `use` must not call back into this table.
  template <typename Use>
  bool WithOpenPort(std::int32_t channelNumber, Use use) {
    std::lock_guard lock(mutex_);
    if (!IsSerialChannelNumber(channelNumber)) return false;
    CSerialIceComm* channel = channels_[static_cast<std::size_t>(channelNumber)];
    if (channel == nullptr || channel->IsOpen() == 0) return false;
    use(*channel->SerialPort());
    return true;
  }

 private:
  SerialPortTable() = default;

  std::mutex mutex_;
  std::array<CSerialIceComm*, kSerialChannelCount> channels_{};
};

}  // namespace brevix::comm
