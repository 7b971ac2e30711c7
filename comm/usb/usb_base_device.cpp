/*
 * Keeps the pipes of one USB device in a map filled on demand and runs opens, transfers and
 * control requests through them. The identifier list says which pipes Open must open, while the
 * map holds the pipe objects made so far. Pipe is the one place that creates them, and the other
 * methods go through it. Close empties the map but keeps the identifiers, so the device can be
 * opened again.
 */
#include "comm/usb/usb_base_device.h"

#include <algorithm>
#include <new>
#include <utility>

#include "comm/core/cfgmgr_lib.h"

namespace brevix::comm {

namespace usb = platform::usb;

namespace {

std::unique_ptr<C_UsbPipe> NewPipe(std::uint32_t pipeId) {
  switch (pipeId) {
    case kControlPipeId:
      return std::make_unique<C_UsbControlPipe>();
    case kPdiusbd12ControlPipeId:
      return std::make_unique<C_UsbControlPDIUSBD12Pipe>();
    // The bulk identifiers share one class; Bind later tells the pipe which identifier it serves.
    case kBulkReadPipeId:
    case kBulkWritePipeId:
    case kPdiusbd12ReadPipeId:
    case kPdiusbd12WritePipeId:
      return std::make_unique<C_UsbBulkPipe>();
    default:
      return nullptr;
  }
}

}  // namespace

CUsbComm::CUsbComm(std::string devicePath, const usb::SP_DEVINFO_DATA& deviceInfo)
    : devicePath(std::move(devicePath)), deviceInfo(deviceInfo) {}

CUsbComm::~CUsbComm() { Close(); }

void CUsbComm::SetPath(std::string path) { devicePath = std::move(path); }

void CUsbComm::AddPipeIds(const std::vector<std::uint32_t>& ids) {
  // Every open of a channel hands its list in again; keeping each
  // identifier once stops the list from growing with every open.
  for (const std::uint32_t id : ids) {
    // New identifiers go to the end: 0, 0x20 joined with 0x20, 0x21 becomes 0, 0x20, 0x21. The
    // front one therefore never changes, and DevIoCtrl and Handle keep their pipe.
    if (std::find(pipeIds.begin(), pipeIds.end(), id) == pipeIds.end()) pipeIds.push_back(id);
  }
}

C_UsbPipe* CUsbComm::Pipe(std::uint32_t pipeId) {
  if (const auto found = pipes.find(pipeId); found != pipes.end()) return found->second.get();
  try {
    std::unique_ptr<C_UsbPipe> pipe = NewPipe(pipeId);
    // A pipe that fails to bind is not stored, so the next request for it tries again.
    if (!pipe || pipe->Bind(devicePath, pipeId) == 0) return nullptr;
    // The map owns the pipe; the returned pointer stays valid while other pipes are added, but not
    // past Close.
    return pipes.emplace(pipeId, std::move(pipe)).first->second.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::int32_t CUsbComm::Open() {
  // Destroys the existing pipes, so pointers obtained from Pipe before this call must not be used
  // afterwards.
  Close();
  for (const std::uint32_t id : pipeIds) {
    C_UsbPipe* pipe = Pipe(id);
    if (pipe == nullptr || pipe->Open() == 0) return 0;
  }
  return 1;
}

std::int32_t CUsbComm::Close() {
  for (auto& [id, pipe] : pipes) pipe->Close();
  pipes.clear();
  return 1;
}

std::int32_t CUsbComm::IsOpen() {
  for (const std::uint32_t id : pipeIds) {
    // Asking creates missing pipe objects without opening them, so the map can fill again after
    // Close. One open pipe is enough for the answer 1.
    C_UsbPipe* pipe = Pipe(id);
    if (pipe != nullptr && pipe->IsOpen() != 0) return 1;
  }
  return 0;
}

std::int32_t CUsbComm::DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer,
                                 std::uint32_t inSize, void* outBuffer, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned) {
  if (IsOpen() == 0 || pipeIds.empty()) return 0;
  C_UsbPipe* pipe = Pipe(pipeIds.front());
  // IsOpen is satisfied by another listed pipe, so the first one is checked on its own.
  if (pipe == nullptr || pipe->IsOpen() == 0) return 0;
  return pipe->Control(ioControlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned);
}

C_UsbPipe* CUsbComm::OpenPipe(std::uint32_t pipeId) {
  if (IsOpen() == 0) return nullptr;
  C_UsbPipe* pipe = Pipe(pipeId);
  // The pipe need not be in the identifier list; it is opened here on demand, provided that the
  // device is already open.
  if (pipe == nullptr || pipe->Open() == 0) return nullptr;
  return pipe;
}

std::int32_t CUsbComm::BulkRead(void* buffer, std::uint32_t length,
                                std::uint32_t* transferred) {
  C_UsbPipe* pipe = OpenPipe(kBulkReadPipeId);
  return pipe != nullptr ? pipe->Read(buffer, length, transferred) : 0;
}

std::int32_t CUsbComm::BulkWrite(const void* buffer, std::uint32_t length,
                                 std::uint32_t* transferred) {
  C_UsbPipe* pipe = OpenPipe(kBulkWritePipeId);
  return pipe != nullptr ? pipe->Write(buffer, length, transferred) : 0;
}

usb::Handle CUsbComm::Handle() {
  if (pipeIds.empty()) return usb::INVALID_HANDLE_VALUE;
  C_UsbPipe* pipe = Pipe(pipeIds.front());
  return pipe != nullptr ? pipe->GetHandle() : usb::INVALID_HANDLE_VALUE;
}

std::int32_t CUsbComm::ParentDevInst(std::int32_t levels, std::uint32_t* out) {
  const CCfgMgrLib::GetParentFunction getParent = CCfgMgrLib::Instance().GetParent();
  if (out == nullptr || levels < 0 || getParent == nullptr) return 0;
  platform::DevInst instance = deviceInfo.DevInst;
  for (std::int32_t level = 0; level < levels; ++level) {
    platform::DevInst parent = 0;
    if (getParent(&parent, instance, 0) != platform::CR_SUCCESS) return 0;
    // Each pass starts from the parent just found: with levels 2 the second pass yields the
    // grandparent, and with 0 the loop is skipped.
    instance = parent;
  }
  *out = instance;
  return 1;
}

}  // namespace brevix::comm
