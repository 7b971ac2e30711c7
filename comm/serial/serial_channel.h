// The channel of a COM port: blocking reads and writes whose time-outs
// follow the baud rate, the port's communications calls for the
// serial-only exports, a busy wait on its queues, and polled transfers that
// the notification window carries out (notify_window.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/core/channel_ops.h"
#include "comm/core/misc_comm.h"
#include "platform/serial/port.h"

namespace brevix::comm {

class CSerialIceComm final : public CMiscComm, public SerialChannelOps {
 public:
  CSerialIceComm() = default;
  ~CSerialIceComm() override;  // closes a port that is still open

  // "COMn" (any case), n 1..256, through the device map; the channel
  // number is n - 1. The port is opened without sharing.
  std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                    std::uint32_t outQueueSize) override;
  std::int32_t Close() override;
  std::int32_t IsOpen() override;
  // Purges both queues and cancels the port's polled transfer.
  std::int32_t Terminate() override;
  // Ends the port's running read and write and a queue wait; until
  // ResumeCalls, new transfers and waits end at once.
  void CancelPendingCalls() override;
  void ResumeCalls() override;
  std::intptr_t GetHandle() override;
  // target: bytes to wait for (read) or to send (write); marker must not be
  // negative; tickLimit: window timer ticks before the transfer times out.
  std::int32_t PollRead(void* buffer, std::uint32_t length, std::uint32_t target,
                        MISCCallback callback, std::uint32_t tag, std::uint32_t marker,
                        std::uint32_t tickLimit) override;
  std::int32_t PollWrite(void* buffer, std::uint32_t length, std::uint32_t target,
                         MISCCallback callback, std::uint32_t tag, std::uint32_t marker,
                         std::uint32_t tickLimit) override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t SetRecRange(std::uint32_t range) override;
  std::intptr_t GetDevIfWinHandle() override;

  std::int32_t BuildCommDCB(const char* definition, MISCDcb* dcb) override;
  std::int32_t ClearCommBreak() override;
  std::int32_t SetCommBreak() override;
  std::int32_t EnableCommNotification(std::uint32_t value1, std::uint32_t value2,
                                      std::uint32_t value3) override;
  std::int32_t EscapeCommFunction(std::uint32_t function) override;
  std::int32_t FlushComm(std::uint32_t queue) override;
  void GetCommError(MISCComStat* status) override;
  std::int32_t GetCommEventMask(std::uint32_t* mask) override;
  std::int32_t SetCommEventMask(std::uint32_t mask) override;
  std::int32_t GetCommState(MISCDcb* dcb) override;
  std::int32_t SetCommState(MISCDcb* dcb) override;
  std::int32_t TransmitCommChar(char character) override;
  // direction 0: until the output queue holds at most `count` bytes;
  // 1: until the input queue holds at least `count`. Busy, bounded by
  // `timeoutMs` of the process tick counter.
  std::int32_t WaitComm(std::uint32_t direction, std::uint32_t count,
                        std::uint32_t timeoutMs) override;

  // The open port, null while closed.
  platform::serial::Port* SerialPort() { return port_.get(); }

 private:
  enum class PollKind { read, write };
  std::int32_t StartPoll(PollKind kind, void* buffer, std::uint32_t length, std::uint32_t target,
                         MISCCallback callback, std::uint32_t tag, std::uint32_t marker,
                         std::uint32_t tickLimit);
  // 1 when the open port answered `status` with ok, else 0.
  std::int32_t Succeeded(platform::serial::Status status) const;

  std::unique_ptr<platform::serial::Port> port_;
  std::atomic<bool> cancelled_{false};
  // One blocking read and one blocking write at a time: a second is
  // refused before it touches the port, so the first one goes on.
  std::atomic<bool> reading_{false};
  std::atomic<bool> writing_{false};
};

}  // namespace brevix::comm
