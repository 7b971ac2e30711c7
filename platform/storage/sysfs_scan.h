// Finding USB block devices in a sysfs tree.
#pragma once

#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace brevix::platform::storage {

// The block devices under <sysRoot>/block whose device path runs through a
// USB host controller (a "usbN" component), unlettered, in a stable order:
// by USB port, then by name. Each node is <devRoot>/<name>.
std::vector<DriveInfo> scanUsbBlockDevices(const std::string& sysRoot, const std::string& devRoot);

}  // namespace brevix::platform::storage
