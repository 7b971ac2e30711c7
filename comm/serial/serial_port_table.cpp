/*
 * Records which channel object is open under each channel number; the pointers are borrowed, and
 * Open and Close keep them current.
 */
#include "comm/serial/serial_port_table.h"

namespace brevix::comm {

SerialPortTable& SerialPortTable::Instance() {
  static SerialPortTable* instance = new SerialPortTable;
  return *instance;
}

void SerialPortTable::Enter(std::int32_t channelNumber, CSerialIceComm* channel) {
  if (!IsSerialChannelNumber(channelNumber)) return;
  std::lock_guard lock(mutex_);
  channels_[static_cast<std::size_t>(channelNumber)] = channel;
}

void SerialPortTable::Remove(std::int32_t channelNumber, const CSerialIceComm* channel) {
  if (!IsSerialChannelNumber(channelNumber)) return;
  std::lock_guard lock(mutex_);
  CSerialIceComm*& entry = channels_[static_cast<std::size_t>(channelNumber)];
  // If another channel has since been entered under this number, its entry must survive the older
  // one's Close.
  if (entry == channel) entry = nullptr;
}

}  // namespace brevix::comm
