// The C call on the handles MISCGetDevIfWinHandle hands out: a HID-handle
// channel's interface and a mass-storage channel's volume, through
// libbrevix_platform as an outside caller reaches them.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <string>

#include "devices/sim/usb_pdiusbd12/sim_generic_usb_device.h"
#include "platform/storage/storage.h"
#include "platform/usb/device_handle.h"
#include "tests/comm/usb/gusb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAre;

// Setup packet in USB byte order: request type 0xC0 (vendor, device to host), request 0x01, value
// 0, index 0 and a little-endian length of 3, the size of the reply arrays below.
constexpr std::array<std::uint8_t, 8> kVendorIn3 = {0xC0, 0x01, 0x00, 0x00,
                                                     0x00, 0x00, 0x03, 0x00};

// A device that keeps every request and never answers.
class SilentDevice final : public usb::VirtualDevice {
 public:
  // Returns without completing the request, so the caller's time-out is what has to end it. The
  // shared pointer keeps the request alive for AllEnded after the call has returned.
  void submit(const std::shared_ptr<usb::Request>& request) override {
    std::lock_guard guard(mutex_);
    kept_.push_back(request);
  }
  // Also false when no request arrived; otherwise a call that failed before it reached the device
  // would pass for one that was cancelled.
  bool AllEnded() {
    std::lock_guard guard(mutex_);
    for (const auto& request : kept_) {
      if (!request->ended()) return false;
    }
    return !kept_.empty();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<usb::Request>> kept_;
};

using DeviceHandleTest = GusbTest;

TEST_F(DeviceHandleTest, AHidHandleCarriesTheCallersRequest) {
  auto device = AddDevice<sim::SimGenericUsbDevice>(kUsbTypeHid);
  // Offset 0 matches the value field of kVendorIn3, so these three bytes are the expected reply.
  device->SetMemory(0, std::vector<std::uint8_t>{0x11, 0x22, 0x33});
  // Order matters: "USB0" indexes the list this enumeration fills, and the device handle exists
  // once that channel is open.
  ASSERT_EQ(MISCUsbEnum(kUsbTypeHid), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  const std::intptr_t handle = MISCGetDevIfWinHandle(kFirstUsbHandle);

  std::array<std::uint8_t, 3> reply{};
  std::uint32_t returned = 99;
  EXPECT_EQ(BrevixDeviceIoControl(handle, usb::IOCTL_VENDOR_IN, kVendorIn3.data(), 8,
                                  reply.data(), 3, &returned, 5000),
            BREVIX_ERROR_SUCCESS);
  EXPECT_EQ(returned, 3u);
  EXPECT_THAT(reply, ElementsAre(0x11, 0x22, 0x33));

  // Once the channel is closed, its handle is no more.
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 0);  // the HID-handle channel reports its close
  // The handle was fetched before the close, so it is a stale value. The count still holds 3 from
  // the first call, which makes the 0 below proof that a refused call resets it.
  EXPECT_EQ(BrevixDeviceIoControl(handle, usb::IOCTL_VENDOR_IN, kVendorIn3.data(), 8,
                                  reply.data(), 3, &returned, 5000),
            BREVIX_ERROR_INVALID_HANDLE);
  EXPECT_EQ(returned, 0u);
}

TEST_F(DeviceHandleTest, ARequestTheDeviceDoesNotAnswerIsCancelledAtTheTimeOut) {
  auto device = AddDevice<SilentDevice>(kUsbTypeHid);
  ASSERT_EQ(MISCUsbEnum(kUsbTypeHid), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  std::array<std::uint8_t, 3> reply{};
  std::uint32_t returned = 99;
  EXPECT_EQ(BrevixDeviceIoControl(MISCGetDevIfWinHandle(kFirstUsbHandle), usb::IOCTL_VENDOR_IN,
                                  kVendorIn3.data(), 8, reply.data(), 3, &returned, 20),
            BREVIX_ERROR_SEM_TIMEOUT);
  EXPECT_EQ(returned, 0u);
  // Nothing is left to write into the caller's buffer.
  EXPECT_TRUE(device->AllEnded());
}

TEST_F(DeviceHandleTest, AVolumeAnswersTheStoragePropertyQuery) {
  storage::DriveInfo drive;
  drive.letter = 'E';
  drive.driveType = storage::DRIVE_REMOVABLE;
  drive.busType = storage::BusTypeUsb;
  drive.vendor = "Acme";
  drive.product = "Stick";
  const storage::VirtualDriveRegistration registered = storage::registerVirtualDrive(drive);
  ASSERT_TRUE(registered.registered());
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);

  const std::uint8_t query[12] = {};  // device property, standard query
  std::array<std::uint8_t, 512> reply{};
  std::uint32_t returned = 0;
  ASSERT_EQ(BrevixDeviceIoControl(MISCGetDevIfWinHandle(kFirstUsbHandle),
                                  storage::IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query,
                                  reply.data(), reply.size(), &returned, 5000),
            BREVIX_ERROR_SUCCESS);
  // The fixed fields of the storage device descriptor take 36 bytes, which covers the reads at
  // offsets 16 and 28.
  ASSERT_GE(returned, 36u);
  EXPECT_EQ(GetLe32(&reply[28]), storage::BusTypeUsb);
  // Offset 16 holds not the name but its distance from the start of the reply, where a
  // null-terminated string begins.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[GetLe32(&reply[16])])), "Stick");
  // The volume handle is accepted and the unknown code is what gets refused, hence a different
  // error from that of a dead handle.
  EXPECT_EQ(BrevixDeviceIoControl(MISCGetDevIfWinHandle(kFirstUsbHandle), 0x12345678, query,
                                  sizeof query, reply.data(), reply.size(), &returned, 5000),
            BREVIX_ERROR_INVALID_FUNCTION);
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
}

TEST_F(DeviceHandleTest, AnythingElseIsNoHandle) {
  std::uint32_t returned = 5;
  // -1 is also what MISCGetDevIfWinHandle answers for a channel that is gone, so passing its
  // result on unchecked ends here.
  for (const std::intptr_t handle : {std::intptr_t{-1}, std::intptr_t{0}, std::intptr_t{0x10000}}) {
    EXPECT_EQ(BrevixDeviceIoControl(handle, usb::IOCTL_VENDOR_IN, kVendorIn3.data(), 8, nullptr, 0,
                                    &returned, 10),
              BREVIX_ERROR_INVALID_HANDLE)
        << handle;
    EXPECT_EQ(returned, 0u);
  }
}

}  // namespace
}  // namespace brevix::comm::test
