// The channel of the parallel ports LPT1..LPT3. The port itself is only
// claimed; every transfer is a request to the parallel-port driver that all
// parallel channels share (comm/parallel/parallel_driver.h). Requests on
// parallel channels run one at a time: each holds the shared request block.
#pragma once

#include <cstdint>

#include "comm/core/channel_ops.h"
#include "comm/core/misc_comm.h"
#include "comm/parallel/parallel_protocol.h"
#include "platform/driver/parallel_ports.h"

namespace brevix::comm {

class CParallelIceComm final : public CMiscComm, public ParallelChannelOps {
 public:
  CParallelIceComm();
  ~CParallelIceComm() override;

  // "LPTn" (n 1..3, any case), optionally followed by the driver mode
  // "ECP" or "ROM". The channel number n - 1, or -1.
  std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                    std::uint32_t outQueueSize) override;
  std::int32_t Close() override;
  std::int32_t IsOpen() override { return port.isOpen() ? 1 : 0; }
  std::int32_t Terminate() override;
  std::int32_t PollRead(void* buffer, std::uint32_t length, std::uint32_t param,
                        MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                        std::uint32_t timeoutMs) override;
  std::int32_t PollWrite(void* buffer, std::uint32_t length, std::uint32_t param,
                         MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                         std::uint32_t timeoutMs) override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t SetRecRange(std::uint32_t range) override;
  std::intptr_t GetDevIfWinHandle() override;

  std::int32_t NextRead(std::uint32_t length, void* buffer, std::uint32_t param,
                        MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                        std::uint32_t timeoutMs) override;
  std::int32_t NextWrite(std::uint32_t length, void* buffer, std::uint32_t param,
                         MISCCallback callback, std::uint32_t tag, std::uint32_t intervalMs,
                         std::uint32_t timeoutMs) override;
  std::int32_t SetCommTimeOut(std::uint32_t firstTimeout, std::uint32_t secondTimeout,
                              void* reply) override;
  std::int32_t SetCallback(MISCCallback routine) override;
  std::uint32_t ReadHardwareId(void* buffer, std::uint32_t length) override;

 private:
  struct PolledTransfer {
    std::uint32_t api;
    std::uint32_t failureMessage;
    bool remainIsLength;
  };

  std::uint32_t PortNumber() const { return static_cast<std::uint32_t>(channelNumber + 1); }
  // Sends the block the request builder filled; null block: no request.
  bool Send(std::uint32_t api, ParallelRequest* block);
  std::int32_t Polled(const PolledTransfer& transfer, void* buffer, std::uint32_t length,
                      std::uint32_t param, MISCCallback callback, std::uint32_t tag,
                      std::uint32_t intervalMs, std::uint32_t timeoutMs);
  // The open's steps after the name was accepted; true when one reported.
  bool OpenDriverFor(ParallelDriverKind kind, std::uint32_t portNumber);
  bool ClaimPort(const char* portName, std::uint32_t portNumber, std::uint32_t inQueueSize,
                 std::uint32_t outQueueSize);

  platform::driver::ParallelPort port;
};

}  // namespace brevix::comm
