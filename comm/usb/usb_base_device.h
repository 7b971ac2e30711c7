// One enumerated USB device interface: its path, where it sits in the
// device tree, and the pipes that the channels opened on it use. Pipes are
// created by identifier when first asked for and destroyed by Close.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/usb/usb_pipes.h"
#include "platform/usb/interfaces.h"

namespace brevix::comm {

class CUsbComm {
 public:
  CUsbComm() = default;
  CUsbComm(std::string devicePath, const platform::usb::SP_DEVINFO_DATA& deviceInfo);
  virtual ~CUsbComm();
  CUsbComm(const CUsbComm&) = delete;
  CUsbComm& operator=(const CUsbComm&) = delete;

  void SetPath(std::string devicePath);
  const std::string& Path() const { return devicePath; }
  const platform::usb::SP_DEVINFO_DATA& DeviceInfo() const { return deviceInfo; }

  // Adds the identifiers that the list does not hold yet, in their order.
  // The first identifier of the list names the pipe of DevIoCtrl and Handle.
  void AddPipeIds(const std::vector<std::uint32_t>& ids);
  const std::vector<std::uint32_t>& PipeIds() const { return pipeIds; }

  // The pipe of the identifier, created and bound on first use; null for an
  // identifier that names no pipe (or when it cannot be created).
  C_UsbPipe* Pipe(std::uint32_t pipeId);

  // The channel that has the device open, null when none: one at a time,
  // since opening closes the pipes first.
  const void* User() const { return user; }
  void SetUser(const void* channel) { user = channel; }

  // Closes everything, then opens every listed pipe; 1 when all opened.
  std::int32_t Open();
  std::int32_t Close();   // 1; destroys the pipes
  std::int32_t IsOpen();  // 1 when a listed pipe is open
  // The first listed pipe's Control; 0 when closed or without that pipe.
  std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                         void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned);
  // Through the bulk pipes 0x20 and 0x21, opened if need be; 1/0.
  std::int32_t BulkRead(void* buffer, std::uint32_t length, std::uint32_t* transferred);
  std::int32_t BulkWrite(const void* buffer, std::uint32_t length, std::uint32_t* transferred);
  // The first listed pipe's handle; -1 without one (or while it is closed).
  platform::usb::Handle Handle();
  // The device instance `levels` steps up the device tree (0: the device's
  // own). 0 and *out untouched when a step fails, for a negative level
  // count, a null out, or without the configuration manager.
  std::int32_t ParentDevInst(std::int32_t levels, std::uint32_t* out);

 private:
  C_UsbPipe* OpenPipe(std::uint32_t pipeId);

  std::string devicePath;
  platform::usb::SP_DEVINFO_DATA deviceInfo{};
  std::vector<std::uint32_t> pipeIds;
  std::map<std::uint32_t, std::unique_ptr<C_UsbPipe>> pipes;
  const void* user = nullptr;
};

}  // namespace brevix::comm
