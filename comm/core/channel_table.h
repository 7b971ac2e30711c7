// The one table of open channels: creates channel objects by name, owns
// them from a successful Open until they are closed, and finds them by
// handle. Opens, closes and enumerations run one at a time (each waiting
// for the others at most a bounded time), and so do the channels' own
// Open and Close and the USB device list's rebuild. The maps have a lock of
// their own, held only briefly, never across a device call or a wait: calls
// on other handles go on while a channel opens or closes, and a close that
// waits for the calls inside its channel to end (channel_entry.h) never
// waits on a thread that only wants to look a handle up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/core/channel_entry.h"
#include "comm/core/misc_comm.h"
#include "comm/core/sync.h"

namespace brevix::comm {

class CChannelTable {
 public:
  static constexpr std::int32_t kMaxChannels = 256;
  // How long a close lets calls in other threads take to end once asked;
  // longer than any one device step of any channel.
  static constexpr std::chrono::milliseconds kDefaultCloseWait{30000};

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
  // Close's result; 0 for a handle not in the table (or being closed), and
  // 0 with the channel left open when a call in another thread did not
  // end within the close wait.
  std::int32_t CloseChannel(std::int32_t handle);
  // The channel of an open handle, held for one call: a close waits for it.
  ChannelUse UseChannel(std::int32_t handle);
  // The object itself, for code that knows no close can run meanwhile.
  CMiscComm* FindChannel(std::int32_t handle);
  // Destroys every channel (no Close) and clears the USB type. False when a
  // channel stayed because a call in it did not end within the close wait.
  bool CloseAllChannels();
  // Closes everything, counts the devices of the type and selects the
  // type when it found any. Counts nothing (0) while a channel could not be
  // closed: its device must not be rebuilt under it.
  std::uint16_t SelectUsbType(std::uint16_t usbType);
  void SetCloseWait(std::chrono::milliseconds wait);

  std::uint16_t UsbType();
  std::size_t ChannelCount();
  std::vector<std::string> OpenKeys();  // in key order

 private:
  // Enters an opened channel under `handle`; false, with the channel left
  // to the caller, when the handle is taken or memory ran out.
  bool Admit(std::int32_t handle, const std::string& openKey,
             std::unique_ptr<CMiscComm>& channel);
  std::shared_ptr<ChannelEntry> Lookup(std::int32_t handle);
  void Remove(std::int32_t handle);
  bool CloseAllLocked();  // with `changes` held

  std::map<std::int32_t, std::shared_ptr<ChannelEntry>> channels;
  std::map<std::string, std::int32_t> openKeys;
  const std::int32_t maxChannels = kMaxChannels;
  std::uint16_t usbType = 0;
  CSyncCriticalSection lock;  // the two maps and usbType
  // One open, close or enumeration at a time.
  class Turn {
   public:
    bool Take(std::chrono::milliseconds bound);  // false when the bound passed first
    void Give();

   private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
  };
  // Holds the turn for a scope when it got it.
  class TurnScope {
   public:
    TurnScope(Turn& turn, std::chrono::milliseconds bound)
        : turn_(turn), held_(turn.Take(bound)) {}
    ~TurnScope() {
      if (held_) turn_.Give();
    }
    TurnScope(const TurnScope&) = delete;
    TurnScope& operator=(const TurnScope&) = delete;
    bool held() const { return held_; }

   private:
    Turn& turn_;
    const bool held_;
  };
  Turn changes;
  std::atomic<std::int64_t> closeWaitMs{kDefaultCloseWait.count()};
};

}  // namespace brevix::comm
