#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/device_tree.h"
#include "platform/usb/interfaces.h"
#include "platform/usb/io.h"
#include "platform/usb/libusb_api.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::usb {
namespace {

// libusb as the back end sees it: a device list, opens, transfers that the
// test completes by hand.
struct FakeState {
  struct Transfer {
    bool control = false;
    LibusbControlSetup setup;
    std::uint8_t endpoint = 0;
    std::span<std::uint8_t> data;
    std::vector<std::uint8_t> sent;  // the data as handed over
    LibusbTransferDone done;
    std::uint64_t id = 0;
  };
  std::vector<Transfer> transfers;
  std::vector<std::uint64_t> cancelled;
  int openDevices = 0;
  int startError = kLibusbSuccess;
};

class FakeDevice final : public LibusbDevice {
 public:
  FakeDevice(std::shared_ptr<FakeState> state, std::vector<LibusbEndpoint> endpoints)
      : state_(std::move(state)), endpoints_(std::move(endpoints)) {
    ++state_->openDevices;
  }
  ~FakeDevice() override { --state_->openDevices; }
  std::vector<LibusbEndpoint> endpoints() override { return endpoints_; }
  int startControl(const LibusbControlSetup& setup, std::span<std::uint8_t> data,
                   LibusbTransferDone done, std::uint64_t& id) override {
    return record({true, setup, 0, data, {data.begin(), data.end()}, std::move(done), 0}, id);
  }
  int startBulk(std::uint8_t endpoint, std::span<std::uint8_t> data, LibusbTransferDone done,
                std::uint64_t& id) override {
    return record({false, {}, endpoint, data, {data.begin(), data.end()}, std::move(done), 0}, id);
  }
  void cancel(std::uint64_t id) override { state_->cancelled.push_back(id); }

 private:
  int record(FakeState::Transfer transfer, std::uint64_t& id) {
    if (state_->startError != kLibusbSuccess) return state_->startError;
    id = transfer.id = state_->transfers.size() + 100;
    state_->transfers.push_back(std::move(transfer));
    return kLibusbSuccess;
  }
  std::shared_ptr<FakeState> state_;
  std::vector<LibusbEndpoint> endpoints_;
};

class FakeLibusb final : public LibusbApi {
 public:
  std::vector<LibusbDeviceInfo> present;
  std::vector<LibusbEndpoint> endpoints = {{0x81, 0x02}, {0x02, 0x02}, {0x83, 0x02}};
  int openError = kLibusbSuccess;
  int listCalls = 0;
  int opens = 0;
  std::shared_ptr<FakeState> state = std::make_shared<FakeState>();

  std::vector<LibusbDeviceInfo> devices() override {
    ++listCalls;
    return present;
  }
  std::unique_ptr<LibusbDevice> open(std::uint8_t, std::span<const std::uint8_t>,
                                     int& error) override {
    ++opens;
    error = openError;
    if (openError != kLibusbSuccess) return nullptr;
    return std::make_unique<FakeDevice>(state, endpoints);
  }
};

constexpr const char* kIceClass = "{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}";

class UsbLibusbBackend : public ::testing::Test {
 protected:
  UsbLibusbBackend() : classMap(std::string("[classes]\n") + kIceClass + "=1234:5678,1234:5679\n") {
    setLibusbApi(&fake);
    fake.present = {{0x1234, 0x5678, 2, {1}},
                    {0x1234, 0x5678, 1, {1, 4}},
                    {0xAAAA, 0xBBBB, 1, {3}},
                    {0x1234, 0x5679, 1, {2}}};
  }
  ~UsbLibusbBackend() override { setLibusbApi(nullptr); }

  std::string pathOf(const char* chain) {
    return std::string("\\\\?\\usb#") + chain + "#" + kIceClass;
  }
  FakeState::Transfer& transfer(std::size_t index) { return fake.state->transfers.at(index); }

  const Guid ice = test::guidOf(kIceClass);
  test::ScopedClassMap classMap;
  FakeLibusb fake;
  platform::Event event{platform::EventReset::manual, true};
};

TEST_F(UsbLibusbBackend, ListsMappedDevicesInPortOrder) {
  DeviceInfoSet set;
  ASSERT_EQ(getClassDevs(ice, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set), ERROR_SUCCESS);
  std::vector<std::string> paths;
  DeviceInterface found;
  for (std::uint32_t i = 0; set.enumDeviceInterfaces(i, found) == ERROR_SUCCESS; ++i) {
    paths.push_back(found.devicePath);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{pathOf("1-1.4"), pathOf("1-2"), pathOf("2-1")}));
}

TEST_F(UsbLibusbBackend, ParentWalkFollowsTheHubs) {
  DeviceInfoSet set;
  DeviceInterface found;
  ASSERT_EQ(getClassDevs(ice, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set), ERROR_SUCCESS);
  ASSERT_EQ(set.enumDeviceInterfaces(0, found), ERROR_SUCCESS);
  DevInst at = found.devInst;
  EXPECT_EQ(at, platform::virtualDeviceTree().find("1-1.4"));
  ASSERT_EQ(platform::cmGetParent(&at, at, 0), platform::CR_SUCCESS);
  EXPECT_EQ(at, platform::virtualDeviceTree().find("1-1"));
  ASSERT_EQ(platform::cmGetParent(&at, at, 0), platform::CR_SUCCESS);
  EXPECT_EQ(at, platform::virtualDeviceTree().find("usb1"));
  EXPECT_EQ(platform::cmGetParent(&at, at, 0), platform::CR_NO_SUCH_DEVNODE);
}

TEST_F(UsbLibusbBackend, UnmappedClassNeverStartsLibusb) {
  DeviceInfoSet set;
  ASSERT_EQ(getClassDevs(test::guidOf("{A7450044-A4F8-4EF0-B621-F18EBF840010}"),
                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set),
            ERROR_SUCCESS);
  EXPECT_EQ(set.size(), 0u);
  EXPECT_EQ(fake.listCalls, 0);
}

TEST_F(UsbLibusbBackend, VendorInKeepsThePacketAndCutsTheReplyToTheOutput) {
  const Handle handle = createFile(pathOf("1-1.4"), GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::uint8_t packet[8] = {0xC0, 0x20, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
  std::uint8_t status[6] = {};
  Overlapped overlapped(&event);
  ASSERT_EQ(deviceIoControl(handle, IOCTL_VENDOR_IN, packet, 8, status, 5, overlapped),
            ERROR_IO_PENDING);

  auto& sent = transfer(0);
  ASSERT_TRUE(sent.control);
  EXPECT_EQ(sent.setup, (LibusbControlSetup{0xC0, 0x20, 0, 0, 16}));
  ASSERT_EQ(sent.data.size(), 16u);
  std::iota(sent.data.begin(), sent.data.end(), std::uint8_t{1});
  sent.done(kTransferCompleted, 16);

  EXPECT_TRUE(event.isSet());
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(status, status + 6),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0}));
  closeHandle(handle);
}

TEST_F(UsbLibusbBackend, VendorOutSendsTheDataStageAndReportsStalls) {
  const Handle handle = createFile(pathOf("1-2"), GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::uint8_t request[12] = {0x40, 0x11, 0x00, 0x01, 0x00, 0x04, 0x04, 0x00, 9, 8, 7, 6};
  Overlapped overlapped(&event);
  ASSERT_EQ(deviceIoControl(handle, IOCTL_VENDOR_OUT, request, 12, nullptr, 0, overlapped),
            ERROR_IO_PENDING);
  EXPECT_EQ(transfer(0).setup, (LibusbControlSetup{0x40, 0x11, 0x0100, 0x0400, 4}));
  EXPECT_EQ(transfer(0).sent, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  transfer(0).done(kTransferStall, 0);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_GEN_FAILURE);

  // Codes that are no control transfer never reach libusb.
  EXPECT_EQ(deviceIoControl(handle, 0x8000200C, request, 12, nullptr, 0, overlapped),
            ERROR_INVALID_FUNCTION);
  fake.state->startError = kLibusbErrorNoDevice;
  EXPECT_EQ(deviceIoControl(handle, IOCTL_VENDOR_OUT, request, 12, nullptr, 0, overlapped),
            ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(fake.state->transfers.size(), 1u);
  closeHandle(handle);
}

TEST_F(UsbLibusbBackend, PipesAreTheBulkEndpoints) {
  const Handle in = createFile(pathOf("1-1.4") + "\\PIPE00", GENERIC_READ);
  const Handle out = createFile(pathOf("1-1.4") + "\\PIPE01", GENERIC_WRITE);
  const Handle secondIn = createFile(pathOf("1-1.4") + "\\PIPE02", GENERIC_READ);
  std::uint32_t error = 0;
  EXPECT_EQ(createFile(pathOf("1-1.4") + "\\PIPE03", GENERIC_WRITE, &error),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(secondIn, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fake.opens, 1);  // one libusb handle for all of them

  std::vector<std::uint8_t> buffer(8192, 0);
  Overlapped reading(&event);
  ASSERT_EQ(readFile(in, buffer.data(), 8192, reading), ERROR_IO_PENDING);
  EXPECT_EQ(transfer(0).endpoint, 0x81);
  EXPECT_EQ(transfer(0).data.size(), 8192u);
  std::fill_n(transfer(0).data.begin(), 100, std::uint8_t{0x42});
  transfer(0).done(kTransferCompleted, 100);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(reading, count), ERROR_SUCCESS);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(buffer[99], 0x42);
  EXPECT_EQ(buffer[100], 0x00);

  const std::uint8_t data[3] = {1, 2, 3};
  Overlapped writing;
  ASSERT_EQ(writeFile(out, data, 3, writing), ERROR_IO_PENDING);
  EXPECT_EQ(transfer(1).endpoint, 0x02);
  EXPECT_EQ(transfer(1).sent, (std::vector<std::uint8_t>{1, 2, 3}));

  Overlapped third;
  ASSERT_EQ(readFile(secondIn, buffer.data(), 64, third), ERROR_IO_PENDING);
  EXPECT_EQ(transfer(2).endpoint, 0x83);

  closeHandle(in);
  closeHandle(out);
  EXPECT_EQ(fake.state->openDevices, 1);
  closeHandle(secondIn);
  EXPECT_EQ(fake.state->openDevices, 0);  // closed with its last handle
}

TEST_F(UsbLibusbBackend, CancelStopsTheTransferAndItsLateEndIsDropped) {
  const Handle in = createFile(pathOf("2-1") + "\\PIPE00", GENERIC_READ);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  std::uint8_t buffer[64] = {};
  Overlapped reading(&event);
  ASSERT_EQ(readFile(in, buffer, 64, reading), ERROR_IO_PENDING);
  ASSERT_EQ(cancelIo(in), ERROR_SUCCESS);
  EXPECT_EQ(fake.state->cancelled, (std::vector<std::uint64_t>{transfer(0).id}));

  std::fill(transfer(0).data.begin(), transfer(0).data.end(), std::uint8_t{0xFF});
  transfer(0).done(kTransferCancelled, 64);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(reading, count), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(buffer[0], 0x00);
  closeHandle(in);
}

TEST_F(UsbLibusbBackend, OpenFailsForAbsentUnmappedOrRefusedDevices) {
  struct Case {
    std::string path;
    int openError;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {pathOf("1-5"), kLibusbSuccess, ERROR_FILE_NOT_FOUND},  // nothing in that port
      {pathOf("1-3"), kLibusbSuccess, ERROR_FILE_NOT_FOUND},  // a device of other ids
      {"\\\\?\\usb#1-1.4#{A7450044-A4F8-4EF0-B621-F18EBF840010}", kLibusbSuccess,
       ERROR_FILE_NOT_FOUND},  // a class the map does not tie to it
      {pathOf("1-1.4"), kLibusbErrorAccess, ERROR_ACCESS_DENIED},
      {pathOf("1-1.4"), kLibusbErrorBusy, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    fake.openError = c.openError;
    std::uint32_t error = 0;
    EXPECT_EQ(createFile(c.path, GENERIC_READ, &error), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(error, c.expected) << c.path;
  }
}

}  // namespace
}  // namespace brevix::platform::usb
