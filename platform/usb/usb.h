// The USB stand-in in one include: interfaces by class, handles and
// overlapped requests, virtual devices.
//
// A session, as a channel runs it:
//   DeviceInfoSet set;  getClassDevs(cls, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set);
//   set.enumDeviceInterfaces(i, found)   -> ERROR_NO_MORE_ITEMS after the last
//   Handle pipe = createFile(found.devicePath + "\\PIPE00", GENERIC_READ);
//   platform::Event done(platform::EventReset::manual, true);
//   Overlapped overlapped(&done);
//   readFile(pipe, buffer, n, overlapped)  -> ERROR_SUCCESS or ERROR_IO_PENDING
//   done.wait(5000); getOverlappedResult(overlapped, count);  cancelIo(pipe);
//   closeHandle(pipe);
// The parent walk: platform::cmGetParent from found.devInst.
#pragma once

#include "platform/usb/codes.h"
#include "platform/usb/guid.h"
#include "platform/usb/interfaces.h"
#include "platform/usb/io.h"
#include "platform/usb/setup_packet.h"
#include "platform/usb/virtual_device.h"
