// The abstract channel: what every serial, parallel and USB channel offers.
// The exports reach a channel only through these operations; a concrete
// class overrides the ones its device supports and keeps the defaults
// (nothing done, 0) for the rest.
#pragma once

#include <cstdint>

#include "comm/misc_comm_api.h"

namespace brevix::comm {

class CMiscComm {
 public:
  CMiscComm() = default;
  virtual ~CMiscComm() = default;
  CMiscComm(const CMiscComm&) = delete;
  CMiscComm& operator=(const CMiscComm&) = delete;

  // The channel number (>= 0) that the table turns into a handle, or -1.
  // A failing open reports its own message.
  virtual std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                            std::uint32_t outQueueSize) = 0;
  virtual std::int32_t Close() = 0;   // 1 closed, 0 failed
  virtual std::int32_t IsOpen() = 0;  // nonzero when open
  virtual std::int32_t Terminate() = 0;
  virtual std::intptr_t GetHandle() { return -1; }
  virtual std::int32_t PollRead(void* buffer, std::uint32_t length, std::uint32_t param,
                                MISCCallback callback, std::uint32_t tag,
                                std::uint32_t intervalMs, std::uint32_t timeoutMs);
  virtual std::int32_t PollWrite(void* buffer, std::uint32_t length, std::uint32_t param,
                                 MISCCallback callback, std::uint32_t tag,
                                 std::uint32_t intervalMs, std::uint32_t timeoutMs);
  virtual std::uint32_t Read(void* buffer, std::uint32_t length);
  virtual std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option);
  // The base stores 0 at bytesReturned (when given) and answers 0.
  virtual std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer,
                                 std::uint32_t inSize, void* outBuffer, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned, void* overlapped);
  virtual std::int32_t SetRecRange(std::uint32_t range);
  virtual std::int32_t EnterIspMode(void* buffer, std::uint32_t size, std::uint32_t* returned);
  virtual std::int32_t DownloadFw(std::uint32_t address, const void* data, std::uint32_t length);
  virtual std::int32_t EraseFw();
  // The base stores 2 ("unknown") at result (when given) and answers 0.
  virtual std::int32_t BlankCheckFw(std::uint32_t* result);
  virtual std::int32_t LeaveIspMode();
  virtual std::intptr_t GetDevIfWinHandle() = 0;
  virtual std::int32_t UsbGetParentDevInst(std::int32_t levels, std::uint32_t* out);

  // A close is waiting for the calls running in other threads: make them
  // end soon with their failure results (a wait cut short, not data lost
  // for nothing). Called from the closing thread, possibly many times and
  // at any moment of a call, so it must be thread-safe. ResumeCalls undoes
  // it when the close gives up and the channel stays open.
  virtual void CancelPendingCalls() {}
  virtual void ResumeCalls() {}

  std::int32_t ChannelNumber() const { return channelNumber; }

 protected:
  // The port or device index the channel was opened on; -1 until then.
  std::int32_t channelNumber = -1;
};

}  // namespace brevix::comm
