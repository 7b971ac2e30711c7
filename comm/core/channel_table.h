// The one table of open channels: creates channel objects by name, owns
// them from a successful Open until they are closed, and finds them by
// handle. Every operation runs under the table's re-entrant lock; the
// channel returned by FindChannel is used after the lock is released, so a
// caller must not close a channel that another thread still uses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/core/misc_comm.h"
#include "comm/core/sync.h"

namespace brevix::comm {

class CChannelTable {
 public:
  static constexpr std::int32_t kMaxChannels = 256;

  // Created on first use, thread-safely; torn down when the library unloads
  // (which destroys the channels still open, without calling Close).
  static CChannelTable& Instance();

  CChannelTable() = default;
  ~CChannelTable();
  CChannelTable(const CChannelTable&) = delete;
  CChannelTable& operator=(const CChannelTable&) = delete;

  // Handle, or -1: a prefix other than COM/LPT/USB, a name already open,
  // a full table, no USB type selected, no class for the kind, or a failed
  // Open (which reported its own message).
  std::int32_t OpenChannel(const char* name, std::uint32_t inQueueSize,
                           std::uint32_t outQueueSize);
  // Close's result; 0 for a handle not in the table.
  std::int32_t CloseChannel(std::int32_t handle);
  CMiscComm* FindChannel(std::int32_t handle);
  // Destroys every channel (no Close) and clears the USB type.
  void CloseAllChannels();
  // Closes everything, counts the devices of the type and selects the
  // type when it found any.
  std::uint16_t SelectUsbType(std::uint16_t usbType);

  std::uint16_t UsbType();
  std::size_t ChannelCount();
  std::vector<std::string> OpenKeys();  // in key order

 private:
  std::map<std::int32_t, std::unique_ptr<CMiscComm>> channels;
  std::map<std::string, std::int32_t> openKeys;
  const std::int32_t maxChannels = kMaxChannels;
  std::uint16_t usbType = 0;
  CSyncCriticalSection lock;
};

}  // namespace brevix::comm
