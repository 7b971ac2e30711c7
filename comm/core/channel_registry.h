// Which class an open creates, per kind of channel name, and the services
// of each kind that the library-wide exports need. Each channel kind fills
// its entries from its own source file, with a static ChannelRegistration
// (or the Set* calls), so adding a kind touches no shared file. A kind
// without an entry makes its opens fail with -1 and no message, as an
// allocation failure does.
//
// Entries are plain function pointers in constant-initialised storage: a
// registration from any static constructor of the library is safe whatever
// the order. Change them only while no export runs (at load, or in a test's
// set-up); each Set* returns the previous entry so a test can put it back.
#pragma once

#include <cstdint>

#include "comm/core/misc_comm.h"

namespace brevix::comm {

enum class ChannelKind { serial, parallel, usb };

// Creates a closed channel object, or returns null (out of memory).
using ChannelFactory = CMiscComm* (*)();

constexpr std::uint16_t kMinUsbType = 1;
constexpr std::uint16_t kMaxUsbType = 9;

// COM and LPT names.
ChannelFactory SetChannelFactory(ChannelKind kind, ChannelFactory factory);
// USB names, per USB type 1..9; other types are ignored (null returned).
ChannelFactory SetUsbChannelFactory(std::uint16_t usbType, ChannelFactory factory);
// Null when nothing is registered (or the USB type is outside 1..9).
CMiscComm* CreateChannel(ChannelKind kind, std::uint16_t usbType);

// Rebuilds the device list of a USB type (7: the mass-storage drives) and
// returns how many devices it holds. Without one, every type finds 0.
using UsbDeviceCounter = std::uint32_t (*)(std::uint16_t usbType);
UsbDeviceCounter SetUsbDeviceCounter(UsbDeviceCounter counter);
std::uint32_t CountUsbDevices(std::uint16_t usbType);

// Presence mask of the ports of a kind (bit n - 1 for port n) for
// MISCGetSPInfo: COM1..COM16 for serial, LPT1..LPT3 for parallel.
using PortProbe = std::uint16_t (*)();
PortProbe SetPortProbe(ChannelKind kind, PortProbe probe);
std::uint16_t ProbePorts(ChannelKind kind);

// For a static object in a channel kind's source file:
//   const ChannelRegistration kSerial{ChannelKind::serial, &NewSerialChannel};
//   const ChannelRegistration kIce{1, &NewUsbIceChannel};
struct ChannelRegistration {
  ChannelRegistration(ChannelKind kind, ChannelFactory factory) {
    SetChannelFactory(kind, factory);
  }
  ChannelRegistration(std::uint16_t usbType, ChannelFactory factory) {
    SetUsbChannelFactory(usbType, factory);
  }
};

}  // namespace brevix::comm
