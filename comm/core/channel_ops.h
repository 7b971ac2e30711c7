// Operations that only one kind of channel has. The exports find them by
// asking a channel for the interface (dynamic_cast): a serial channel class
// derives from CMiscComm and SerialChannelOps, a parallel one from CMiscComm
// and ParallelChannelOps. A channel without the interface gets the
// export's answer for "another kind of channel".
#pragma once

#include <cstdint>

#include "comm/misc_comm_api.h"

namespace brevix::comm {

class SerialChannelOps {
 public:
  virtual ~SerialChannelOps() = default;
  // Works on a closed port too.
  virtual std::int32_t BuildCommDCB(const char* definition, MISCDcb* dcb) = 0;
  virtual std::int32_t ClearCommBreak() = 0;
  virtual std::int32_t SetCommBreak() = 0;
  virtual std::int32_t EnableCommNotification(std::uint32_t value1, std::uint32_t value2,
                                              std::uint32_t value3) = 0;
  virtual std::int32_t EscapeCommFunction(std::uint32_t function) = 0;
  virtual std::int32_t FlushComm(std::uint32_t queue) = 0;
  // Stores the port's error flags in pendingError (the export returns it).
  virtual void GetCommError(MISCComStat* status) = 0;
  virtual std::int32_t GetCommEventMask(std::uint32_t* mask) = 0;
  virtual std::int32_t SetCommEventMask(std::uint32_t mask) = 0;
  virtual std::int32_t GetCommState(MISCDcb* dcb) = 0;
  virtual std::int32_t SetCommState(MISCDcb* dcb) = 0;
  virtual std::int32_t TransmitCommChar(char character) = 0;
  virtual std::int32_t WaitComm(std::uint32_t direction, std::uint32_t count,
                                std::uint32_t timeoutMs) = 0;
};

class ParallelChannelOps {
 public:
  virtual ~ParallelChannelOps() = default;
  virtual std::int32_t NextRead(std::uint32_t length, void* buffer, std::uint32_t param,
                                MISCCallback callback, std::uint32_t tag,
                                std::uint32_t intervalMs, std::uint32_t timeoutMs) = 0;
  virtual std::int32_t NextWrite(std::uint32_t length, void* buffer, std::uint32_t param,
                                 MISCCallback callback, std::uint32_t tag,
                                 std::uint32_t intervalMs, std::uint32_t timeoutMs) = 0;
  // reply: 16 bytes, zero-filled by the caller; the driver's status word is
  // the low 16 bits of its fourth 32-bit value.
  virtual std::int32_t SetCommTimeOut(std::uint32_t firstTimeout, std::uint32_t secondTimeout,
                                      void* reply) = 0;
  virtual std::int32_t SetCallback(MISCCallback routine) = 0;
  // Bytes the driver filled into buffer.
  virtual std::uint32_t ReadHardwareId(void* buffer, std::uint32_t length) = 0;
};

}  // namespace brevix::comm
