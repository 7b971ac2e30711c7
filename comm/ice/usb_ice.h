// The channel of the USB in-circuit emulator (USB type 1). Every data
// transfer is announced by a vendor request carrying the byte count and
// then moved on the bulk pipes; firmware goes down in checksummed blocks.
// Polled transfers run on a poll thread of their own that repeats an
// announced transfer until it succeeds or its time-out passes. Every device
// operation but DevIoCtrl first claims the device: it stops the poll thread
// and waits until it is idle, so the device is never addressed from two
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "comm/core/comm_context.h"
#include "comm/misc_comm_api.h"
#include "comm/usb/usb_base.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace brevix::comm {

// Handed to the completion callback.
using UsbPollResult = MISCUsbPollResult;
static_assert(offsetof(UsbPollResult, status) == 2);
static_assert(offsetof(UsbPollResult, transferred) == 4);
static_assert(offsetof(UsbPollResult, remaining) == 8);
static_assert(offsetof(UsbPollResult, callback) == (sizeof(void*) == 4 ? 12 : 16));
static_assert(sizeof(UsbPollResult) == (sizeof(void*) == 4 ? 16 : 24));

class CUsbIceComm : public CMiscUsbComm {
 public:
  CUsbIceComm();
  // Closes an open channel and lets the poll thread end before the poll
  // context goes.
  ~CUsbIceComm() override;

  // Ends a running poll before the pipes are released.
  std::int32_t Close() override;
  std::int32_t PollRead(void* buffer, std::uint32_t length, std::uint32_t param,
                        MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                        std::uint32_t timeoutMs) override;
  std::int32_t PollWrite(void* buffer, std::uint32_t length, std::uint32_t param,
                         MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                         std::uint32_t timeoutMs) override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t SetRecRange(std::uint32_t range) override;
  std::int32_t EnterIspMode(void* buffer, std::uint32_t size, std::uint32_t* returned) override;
  std::int32_t DownloadFw(std::uint32_t address, const void* data, std::uint32_t length) override;
  std::int32_t EraseFw() override;
  std::int32_t BlankCheckFw(std::uint32_t* status) override;
  std::int32_t LeaveIspMode() override;
  std::int32_t StopDevice() override;

  // For whoever needs to see a poll end (tests).
  CommContext& PollContext() { return pollContext; }

 private:
  static constexpr std::uint32_t kPollReadDirection = 1;
  static constexpr std::uint32_t kPollWriteDirection = 0;
  static constexpr std::uint16_t kMaxRecRange = 4;

  // Stops a running poll and waits until it is idle, up to idleWaits times
  // the context's wait; false when it did not get idle in time.
  bool StopPoll(int idleWaits);
  // The stop and one wait: false makes the operation that claims fail.
  bool Claim() { return StopPoll(1); }
  // Open and claimed: the device to address, else null.
  CUsbComm* ClaimedDevice();

  // Announces a transfer of n bytes: *out gets the bytes the device has
  // ready (read) or n (write). -1 in *out when the request failed.
  bool Announce(std::uint32_t direction, std::uint32_t n, std::uint32_t* out);
  bool ReadAnnounced(void* buffer, std::uint32_t capacity, std::uint32_t* available,
                     std::uint32_t* received);
  bool WriteAnnounced(const void* buffer, std::uint32_t n, std::uint32_t* sent);

  std::int32_t StartPoll(std::uint32_t direction, void* buffer, std::uint32_t length,
                         std::uint32_t param, MISCCallback callback, std::uint32_t tag,
                         std::uint32_t intervalMs, std::uint32_t timeoutMs);
  void RunPoll();
  void PollAttempt(std::uint32_t direction, const PollRequest& request);
  // Takes the last poll thread, idle by now, and waits for its end; one
  // that calls back into its own channel is let go.
  void ReapPollThread();

  CommContext pollContext;
  // Set with every stop request, so a poll waiting out its interval ends
  // at once instead of at the next attempt.
  platform::Event stopWake{platform::EventReset::manual};
  std::mutex threadLock;  // guards pollThread
  platform::Thread pollThread;
};

}  // namespace brevix::comm
