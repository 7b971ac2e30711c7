// The poll context shared by a USB ICE channel and its poll thread. Every
// field is read and written under the context's lock; WaitIdle waits on the
// idle event without it, so the poll thread can take the lock and signal.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/core/misc_comm.h"
#include "comm/core/sync.h"
#include "platform/sync.h"

namespace brevix::comm {

// The poll parameters (packed; addresses pointer-wide, so 26 bytes with
// 32-bit addresses and 34 with 64-bit ones).
#pragma pack(push, 1)
struct PollRequest {
  void* buffer;
  std::uint32_t length;
  std::uint32_t param;
  MISCCallback callback;
  std::uint16_t tag;
  std::uint32_t intervalMs;
  std::uint32_t timeoutMs;
};
#pragma pack(pop)
static_assert(sizeof(PollRequest) == (sizeof(void*) == 4 ? 26 : 34));

class CommContext {
 public:
  static constexpr std::uint32_t kDefaultWaitTimeoutMs = 5000;
  static constexpr std::uint32_t kResultIncomplete = 4;
  static constexpr std::uint32_t kResultComplete = 5;

  CommContext();
  ~CommContext();
  CommContext(const CommContext&) = delete;
  CommContext& operator=(const CommContext&) = delete;

  void SetChannelNumber(std::int32_t n);
  void SetStopRequested(std::uint32_t v);
  void SetCompleted(std::uint32_t v);
  void SetDirection(std::uint32_t v);  // 1 poll read, 0 poll write
  void SetRemaining(std::uint32_t v);
  void SetCursor(std::uint32_t v);
  void SetOwner(CMiscComm* channel);

  std::int32_t GetChannelNumber();
  std::uint32_t GetStopRequested();
  std::uint32_t GetCompleted();
  std::uint32_t GetDirection();
  std::uint32_t GetRemaining();
  std::uint32_t GetCursor();
  CMiscComm* GetOwner();

  // 4 while bytes remain, 5 when none do.
  std::uint32_t GetResultCode();

  // Copy the poll parameters in or out; false when either side is missing.
  bool SetRequest(const PollRequest* record);
  bool GetRequest(PollRequest* record);

  // Marks a poll as running: clears stopRequested and completed and resets
  // the idle event. False when there is no event.
  bool BeginPoll();
  void SignalIdle();
  // Waits up to waitTimeout ms for the idle event; false when it timed out.
  bool WaitIdle();
  void SetWaitTimeout(std::uint32_t ms);

 private:
  void Release();

  std::int32_t channelNumber = -1;
  std::uint32_t stopRequested = 1;
  std::uint32_t direction = 0;
  std::uint32_t completed = 1;
  std::uint32_t waitTimeout = kDefaultWaitTimeoutMs;
  std::uint32_t cursor = 0;
  std::uint32_t remaining = 0;
  std::unique_ptr<platform::Event> idleEvent;
  std::unique_ptr<PollRequest> request;
  CMiscComm* owner = nullptr;
  CSyncCriticalSection lock;
};

}  // namespace brevix::comm
