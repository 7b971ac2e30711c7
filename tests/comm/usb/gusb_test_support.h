// Common ground of the generic, HID-handle, mass-storage and PDIUSBD12
// channel tests: a clean library state with a recording prompter, no real
// USB device or drive in sight, and simulated devices registered per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/core/channel_table.h"
#include "comm/core/library_state.h"
#include "comm/misc_comm_api.h"
#include "comm/usb/usb_types.h"
#include "msg/tovrel.h"
#include "platform/storage/storage.h"
#include "platform/ui/scripted_prompter.h"
#include "platform/usb/usb.h"
#include "tests/support/scoped_env.h"

namespace brevix::comm::test {

namespace usb = platform::usb;
namespace storage = platform::storage;

constexpr std::int32_t kFirstUsbHandle = 512;

constexpr std::uint32_t ErrorId(std::uint32_t messageId) {
  return (static_cast<std::uint32_t>(kCommModuleCode) << 16) | messageId;
}

class GusbTest : public ::testing::Test {
 protected:
  // No real USB device may answer for a test.
  const brevix::test::ScopedEnv usbMap_{"BREVIX_USB_MAP", "/nonexistent/brevix-gusb-tests.ini"};
  void SetUp() override {
    // No real drive may answer for a test.
    storage::setSystemRoots("/nonexistent/brevix-gusb-sys", "/nonexistent/brevix-gusb-dev");
    CChannelTable::Instance().CloseAllChannels();
    LibraryState().pendingError = 0;
    LibraryState().errorMode = 0xFFFFFFFFu;
    TOVRELSetLastError(0, 0, nullptr, 0);
  }

  void TearDown() override {
    CChannelTable::Instance().CloseAllChannels();
    storage::setSystemRoots("/sys", "/dev");
  }

  template <typename Device>
  std::shared_ptr<Device> AddDevice(std::uint16_t usbType) {
    auto device = std::make_shared<Device>();
    usbDevices.push_back(usb::registerVirtualDevice(*UsbInterfaceClass(usbType), device));
    return device;
  }

  static std::uint32_t LastErrorId() { return TOVRELGetLastErrorID(0); }
  static std::string LastErrorText() { return TOVRELGetLastErrorStr(0); }
  static std::uint32_t PendingError() { return LibraryState().pendingError; }

  ui::ScriptedPrompter prompter;
  ui::PrompterScope prompterScope{prompter};
  std::vector<usb::VirtualDeviceRegistration> usbDevices;
};

inline void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t GetLe32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace brevix::comm::test
