/*
 * Gives the answers of a channel whose class overrides nothing: each operation here leaves the
 * device alone and returns 0. None of them reports a message, so such a 0 leaves the pending error
 * as it was.
 */
#include "comm/core/misc_comm.h"

namespace brevix::comm {

std::int32_t CMiscComm::PollRead(void*, std::uint32_t, std::uint32_t, MISCCallback,
                                 std::uint32_t, std::uint32_t, std::uint32_t) {
  return 0;
}

std::int32_t CMiscComm::PollWrite(void*, std::uint32_t, std::uint32_t, MISCCallback,
                                  std::uint32_t, std::uint32_t, std::uint32_t) {
  return 0;
}

std::uint32_t CMiscComm::Read(void*, std::uint32_t) { return 0; }

std::uint32_t CMiscComm::Write(const void*, std::uint32_t, std::uint32_t) { return 0; }

std::int32_t CMiscComm::DevIoCtrl(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t,
                                  std::uint32_t* bytesReturned, void*) {
  // Cleared although nothing ran, so a caller that looks at the count after the 0 does not find a
  // stale value.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return 0;
}

std::int32_t CMiscComm::SetRecRange(std::uint32_t) { return 0; }

std::int32_t CMiscComm::EnterIspMode(void*, std::uint32_t, std::uint32_t*) { return 0; }

std::int32_t CMiscComm::DownloadFw(std::uint32_t, const void*, std::uint32_t) { return 0; }

std::int32_t CMiscComm::EraseFw() { return 0; }

std::int32_t CMiscComm::BlankCheckFw(std::uint32_t* result) {
  // CUsbZeDedRomEmu::BlankCheckFw presets the same 2 before it looks for its device.
  if (result != nullptr) *result = 2;
  return 0;
}

std::int32_t CMiscComm::LeaveIspMode() { return 0; }

std::int32_t CMiscComm::UsbGetParentDevInst(std::int32_t, std::uint32_t*) { return 0; }

}  // namespace brevix::comm
