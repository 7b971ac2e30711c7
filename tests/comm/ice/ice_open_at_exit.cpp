// A process that ends with a USB ICE channel still open and its poll
// running, and one that unloads the library with such a channel open:
// both must end cleanly (exit status 0, no sanitizer report).
//
//   comm_ice_open_at_exit exit
//   comm_ice_open_at_exit unload LIBCOMM
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "comm/misc_comm_api.h"
#include "comm/usb/usb_types.h"
#include "devices/sim/usb/sim_usb_ice_device.h"
#include "platform/usb/usb.h"

namespace {

namespace usb = brevix::platform::usb;

constexpr std::int32_t kUsb0 = MISC_USB_HANDLE_BASE;

struct Exports {
  uint32_t (*setErrorMode)(uint32_t);
  uint32_t (*usbEnum)(uint32_t);
  int32_t (*open)(const char*, uint32_t, uint32_t);
  int32_t (*pollRead)(int32_t, void*, uint32_t, uint32_t, MISCCallback, uint32_t, uint32_t,
                      uint32_t);
};

void NoCallback(const MISCUsbPollResult*) {}

// Opens USB0 on the simulated device and starts a poll that never ends
// by itself (the device never has data).
bool OpenWithPoll(const Exports& misc) {
  static std::uint8_t buffer[64];
  misc.setErrorMode(0);
  if (misc.usbEnum(brevix::comm::kUsbTypeIce) != 1) return false;
  if (misc.open("USB0", 0, 0) != kUsb0) return false;
  return misc.pollRead(kUsb0, buffer, sizeof buffer, 0, reinterpret_cast<MISCCallback>(&NoCallback),
                       1, 5, 600000) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("BREVIX_USB_MAP", "/nonexistent/brevix-ice-exit.ini", 1);
  // Plugged in until after the channels' teardown (made before them, so
  // gone after them).
  static const usb::VirtualDeviceRegistration plugged = usb::registerVirtualDevice(
      *brevix::comm::UsbInterfaceClass(brevix::comm::kUsbTypeIce),
      std::make_shared<brevix::sim::SimUsbIceDevice>());

  if (argc == 2 && std::strcmp(argv[1], "exit") == 0) {
    const Exports linked{&MISCSetErrorMode, &MISCUsbEnum, &MISCOpenComm, &MISCPollReadComm};
    if (!OpenWithPoll(linked)) return 2;
    std::puts("ending with USB0 open");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "unload") == 0) {
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    const Exports loaded{
        reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(library, "MISCSetErrorMode")),
        reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(library, "MISCUsbEnum")),
        reinterpret_cast<int32_t (*)(const char*, uint32_t, uint32_t)>(
            dlsym(library, "MISCOpenComm")),
        reinterpret_cast<int32_t (*)(int32_t, void*, uint32_t, uint32_t, MISCCallback, uint32_t,
                                     uint32_t, uint32_t)>(dlsym(library, "MISCPollReadComm"))};
    if (!OpenWithPoll(loaded)) return 4;
    if (dlclose(library) != 0) return 5;
    std::puts("unloaded with USB0 open");
    return 0;
  }
  std::fprintf(stderr, "usage: %s exit | unload LIBCOMM\n", argv[0]);
  return 1;
}
