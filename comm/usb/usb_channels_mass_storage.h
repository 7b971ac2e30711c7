// USB type 7: a USB mass-storage drive of the drive list, opened as a
// volume, with device I/O control on it.
#pragma once

#include <cstdint>

#include "comm/core/misc_comm.h"
#include "platform/storage/storage.h"

namespace brevix::comm {

class C_MassStorUsbComm final : public CMiscComm {
 public:
  C_MassStorUsbComm() = default;
  // Leaves the volume open: only Close closes it.
  ~C_MassStorUsbComm() override;

  // The drive index, or -1 (errors 410, 406; no report for a drive that
  // another channel holds). The queue sizes are unused.
  std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                    std::uint32_t outQueueSize) override;
  // 1, also when the drive is not open.
  std::int32_t Close() override;
  std::int32_t IsOpen() override;
  // StopDevice's result; 0 would report error 400.
  std::int32_t Terminate() override;
  // Passed to the volume; the volume is not overlapped, so the request ends
  // before the call returns and the overlapped record is not used. 0 on a
  // closed drive or a failed request (error 411).
  std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                         void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                         void* overlapped) override;
  std::intptr_t GetDevIfWinHandle() override { return drive; }

  // Nothing to do before a volume is let go: 1.
  virtual std::int32_t StopDevice() { return 1; }

 private:
  platform::storage::Handle drive = platform::storage::INVALID_HANDLE_VALUE;
};

}  // namespace brevix::comm
