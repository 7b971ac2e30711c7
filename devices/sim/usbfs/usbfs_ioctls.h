// The usbfs ioctls of a program, as umockdev's preload hands them over
// from its process, answered from an emulated device: the arguments read
// from the program's memory, the results written back.
#pragma once

#include <umockdev.h>

#include <memory>

#include "devices/sim/usbfs/usbfs_device.h"

namespace brevix::usbfs {

struct NodeInfo {
  int devnum = 0;
};

// Answers the client's ioctl now; false when it is a blocking reap that
// waits for a URB (answer it later with answerWaitingReap).
bool answerIoctl(UsbfsDevice& device, const NodeInfo& node, UMockdevIoctlClient* client);
// True when the waiting reap could be answered (a URB, or the device gone).
bool answerWaitingReap(UsbfsDevice& device, UMockdevIoctlClient* client);

}  // namespace brevix::usbfs
