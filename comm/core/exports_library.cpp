// Exports that need no channel handle: USB enumeration, the port probe, the
// error mode and the serial notification window.
#include "comm/core/channel_registry.h"
#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "platform/message_queue.h"

using namespace brevix::comm;
namespace platform = brevix::platform;

namespace {

constexpr uint16_t kParallelPortMask = 0x0007;  // LPT1..LPT3

}  // namespace

extern "C" {

MISC_API uint32_t MISCUsbEnum(uint32_t usbType) {
  return Guarded<uint32_t>(0, [&] {
    // The type is a 16-bit value: higher bits are not looked at.
    const auto type = static_cast<uint16_t>(usbType & 0xFFFFu);
    return static_cast<uint32_t>(CChannelTable::Instance().SelectUsbType(type));
  });
}

MISC_API uint32_t MISCGetSPInfo(void) {
  return Guarded<uint32_t>(0, [] {
    const uint32_t parallel = ProbePorts(ChannelKind::parallel) & kParallelPortMask;
    const uint32_t serial = ProbePorts(ChannelKind::serial);
    return (parallel << 16) | serial;
  });
}

MISC_API uint32_t MISCSetErrorMode(uint32_t mode) { return LibraryState().errorMode.exchange(mode); }

MISC_API int32_t MISCDestroyCommWnd(void) {
  return Guarded<int32_t>(0, [] {
    platform::WindowHandle window = LibraryState().notifyWindow.exchange(nullptr);
    if (!platform::isWindow(window)) return 0;
    return platform::destroyWindow(window) ? 1 : 0;
  });
}

}  // extern "C"
