// The base of the USB channels: a channel opened by a name such as USB0 is
// bound to device 0 of the device list and opens that device's pipes, the
// ones its class lists. The base answers open, close, terminate, device
// I/O control, the interface handle and the parent walk; a concrete class
// gives its pipe list, defines StopDevice and adds its own transfers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "comm/core/misc_comm.h"
#include "comm/usb/usb_base_device.h"

namespace brevix::comm {

class CMiscUsbComm : public CMiscComm {
 public:
  // Closed, with the pipe identifiers the class opens, in order; the first
  // names the pipe of DevIoCtrl and GetDevIfWinHandle.
  explicit CMiscUsbComm(std::initializer_list<std::uint32_t> pipeIds);
  // Leaves the device's pipes as they are (the device list owns them) and
  // lets other channels open it.
  ~CMiscUsbComm() override;

  // The device index, or -1 (errors 410, 406). The queue sizes are unused.
  std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                    std::uint32_t outQueueSize) override;
  // StopDevice, then the device is closed and released; 1 when both
  // succeeded, else 0 (error 407).
  std::int32_t Close() override;
  std::int32_t IsOpen() override;
  // StopDevice's result; 0 reports error 400. The device stays open.
  std::int32_t Terminate() override;
  // 0 on a closed channel or a failed request (error 411); the overlapped
  // argument is not used.
  std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                         void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                         void* overlapped) override;
  std::intptr_t GetDevIfWinHandle() override;
  std::int32_t UsbGetParentDevInst(std::int32_t levels, std::uint32_t* out) override;

  // What the device must do before it is closed or let go; 1/0.
  virtual std::int32_t StopDevice() = 0;

  const std::vector<std::uint32_t>& PipeList() const { return pipeList; }

 protected:
  // The open device, or null while the channel is closed.
  CUsbComm* Device() const { return device; }

 private:
  std::vector<std::uint32_t> pipeList;
  CUsbComm* device = nullptr;
};

// The device index that a USB channel name selects: names of 3 to 6
// characters must be "USB" (any case) followed by decimal digits only;
// the index is the number from the fourth character (0 without digits).
// -1 for a malformed name. Shared with the mass-storage channel.
std::int32_t UsbChannelIndex(const char* name);

}  // namespace brevix::comm
