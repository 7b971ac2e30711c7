#include <gtest/gtest.h>

#include <thread>

#include "platform/sync.h"
#include "platform/tick.h"
#include "platform/usb/io.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::usb {
namespace {

using test::ScriptedDevice;

// Opens one registered device three times, so each test has a control handle and one handle per
// bulk direction. Requests belong to the handle they were started on, which the cancellation tests
// depend on.
class UsbVirtualIo : public ::testing::Test {
 protected:
  void SetUp() override {
    registration = registerVirtualDevice(test::guidOf("{8E1182CF-D98A-4ABF-9E47-E252C7184E33}"),
                                         device);
    control = createFile(registration.devicePath(), GENERIC_READ | GENERIC_WRITE);
    // The path suffix picks the pipe: PIPE00 shows up in requests as pipe 0 and PIPE01 as pipe 1,
    // while the bare device path yields pipe -1.
    bulkIn = createFile(registration.devicePath() + "\\PIPE00", GENERIC_READ);
    bulkOut = createFile(registration.devicePath() + "\\PIPE01", GENERIC_WRITE);
    // A fatal failure here skips the test body, but gtest still runs TearDown, so the handles
    // start out as INVALID_HANDLE_VALUE to give it a defined value to close.
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    ASSERT_NE(bulkIn, INVALID_HANDLE_VALUE);
    ASSERT_NE(bulkOut, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    closeHandle(control);
    closeHandle(bulkIn);
    closeHandle(bulkOut);
  }

  std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
  VirtualDeviceRegistration registration;
  Handle control = INVALID_HANDLE_VALUE;
  Handle bulkIn = INVALID_HANDLE_VALUE;
  Handle bulkOut = INVALID_HANDLE_VALUE;
  // Manual reset leaves the event set after a wait, so a test can wait on it and still check isSet
  // later. Starting a request that stays pending leaves it unset.
  platform::Event event{platform::EventReset::manual, true};
};

TEST_F(UsbVirtualIo, VendorRequestRoundTrip) {
  device->answerData({0x10, 0x00, 0x00, 0x00, 0xEE});
  // The setup packet is little-endian: bytes 00 01 give the value 0x0100, and the last two, 10 00,
  // give a length of 0x0010, which is the 16 bytes of reply.
  const std::uint8_t packet[8] = {0xC0, 0x01, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00};
  std::uint8_t reply[16] = {};
  Overlapped overlapped(&event);

  ASSERT_EQ(deviceIoControl(control, IOCTL_VENDOR_IN, packet, sizeof packet, reply, sizeof reply,
                            overlapped),
            ERROR_SUCCESS);
  EXPECT_TRUE(event.isSet());
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(reply[0], 0x10);
  EXPECT_EQ(reply[4], 0xEE);
  EXPECT_EQ(reply[5], 0x00);  // nothing past the count

  const auto request = device->last();
  EXPECT_EQ(request->kind(), RequestKind::control);
  EXPECT_EQ(request->code(), IOCTL_VENDOR_IN);
  EXPECT_EQ(request->pipe(), -1);
  // The device is offered the whole 16-byte reply area, although it fills only 5 bytes.
  EXPECT_EQ(request->output().size(), sizeof reply);
  EXPECT_EQ(request->setupPacket(), (SetupPacket{0xC0, 0x01, 0x0100, 0x0000, 0x0010}));
}

TEST_F(UsbVirtualIo, FailedRequestReportsItsError) {
  // The scripted answer holds data, a byte count and an error code, in that order.
  device->answer({{}, 0, ERROR_GEN_FAILURE});
  const std::uint8_t packet[8] = {0x40, 0x00, 0, 0, 0, 0, 0, 0};
  Overlapped overlapped(&event);
  EXPECT_EQ(deviceIoControl(control, IOCTL_VENDOR_OUT, packet, 8, nullptr, 0, overlapped),
            ERROR_GEN_FAILURE);
  // Failure signals the event too; otherwise a caller waiting on it would hang.
  EXPECT_TRUE(event.isSet());
}

TEST_F(UsbVirtualIo, ShortReadReportsWhatArrived) {
  device->answerData(std::vector<std::uint8_t>(100, 0x5A));
  std::vector<std::uint8_t> buffer(8192, 0);
  Overlapped overlapped(&event);
  ASSERT_EQ(readFile(bulkIn, buffer.data(), 8192, overlapped), ERROR_SUCCESS);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_SUCCESS);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(buffer[99], 0x5A);
  EXPECT_EQ(buffer[100], 0x00);
  EXPECT_EQ(device->last()->pipe(), 0);
  EXPECT_EQ(device->last()->kind(), RequestKind::bulkIn);
}

TEST_F(UsbVirtualIo, DeviceCannotOverrunTheCallersBuffer) {
  // The device claims 64 bytes for a 32-byte read, so both the copy and the reported count must be
  // cut to 32. The array has 40 bytes, which keeps the marker at index 32 inside it.
  device->answer({std::vector<std::uint8_t>(64, 0x11), 64, ERROR_SUCCESS});
  std::uint8_t buffer[40] = {};
  buffer[32] = 0x77;  // past the length given
  Overlapped overlapped(&event);
  ASSERT_EQ(readFile(bulkIn, buffer, 32, overlapped), ERROR_SUCCESS);
  std::uint32_t count = 0;
  getOverlappedResult(overlapped, count);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(buffer[32], 0x77);
}

TEST_F(UsbVirtualIo, ShortWriteReportsWhatTheDeviceTook) {
  // For a write the count stands apart from the data: the device accepts 8000 of the 8192 bytes it
  // was shown.
  device->answer({{}, 8000, ERROR_SUCCESS});
  const std::vector<std::uint8_t> data(8192, 0x33);
  Overlapped overlapped(&event);
  ASSERT_EQ(writeFile(bulkOut, data.data(), 8192, overlapped), ERROR_SUCCESS);
  std::uint32_t count = 0;
  getOverlappedResult(overlapped, count);
  EXPECT_EQ(count, 8000u);
  const auto request = device->last();
  EXPECT_EQ(request->kind(), RequestKind::bulkOut);
  EXPECT_EQ(request->pipe(), 1);
  EXPECT_EQ(request->input().size(), 8192u);
}

TEST_F(UsbVirtualIo, DirectionAndPipeAreChecked) {
  std::uint8_t buffer[8] = {};
  Overlapped overlapped;
  EXPECT_EQ(readFile(bulkOut, buffer, 8, overlapped), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writeFile(bulkIn, buffer, 8, overlapped), ERROR_ACCESS_DENIED);
  // The control handle has no pipe to read from, which is a different error from using a pipe in
  // the wrong direction.
  EXPECT_EQ(readFile(control, buffer, 8, overlapped), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(readFile(bulkIn, nullptr, 8, overlapped), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(readFile(INVALID_HANDLE_VALUE, buffer, 8, overlapped), ERROR_INVALID_HANDLE);
  // Each bad call is turned away before the device sees a request, so the record has nothing to
  // report and asking for its result is an error as well.
  EXPECT_TRUE(device->seen().empty());
  EXPECT_EQ(getOverlappedResult(overlapped, *reinterpret_cast<std::uint32_t*>(buffer)),
            ERROR_INVALID_PARAMETER);
}

TEST_F(UsbVirtualIo, DeviceMayRefuseAPipe) {
  device->refusePipe(3);
  std::uint32_t error = 0;
  EXPECT_EQ(createFile(registration.devicePath() + "\\PIPE03", GENERIC_WRITE, &error),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // Paths match in any case.
  std::string upper = registration.devicePath();
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Handle handle = createFile(upper, GENERIC_READ, &error);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  closeHandle(handle);
}

TEST_F(UsbVirtualIo, PendingRequestTimesOutOnTheTestClock) {
  platform::VirtualClock clock;
  platform::ScopedProcessClock useClock(clock);
  std::uint8_t reply[16] = {};
  const std::uint8_t packet[8] = {0xC0, 0x02, 0, 0, 0, 0, 1, 0};
  Overlapped overlapped(&event);
  ASSERT_EQ(deviceIoControl(control, IOCTL_VENDOR_IN, packet, 8, reply, 16, overlapped),
            ERROR_IO_PENDING);
  EXPECT_FALSE(event.isSet());

  // Starts as true so that a false afterwards can only have come from the wait timing out.
  bool signalled = true;
  std::thread eventWaiter([&] { signalled = event.wait(5000); });
  // The clock may move only once the waiter is parked on it. Advancing earlier would use up the
  // 5000 ms before the wait began, and the join would then never return.
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(5000);
  eventWaiter.join();

  std::uint32_t resultAfterWait = 0;
  std::thread resultWaiter([&] {
    std::uint32_t count = 0;
    resultAfterWait = getOverlappedResult(overlapped, count, 5000);
  });
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(5000);
  resultWaiter.join();

  EXPECT_FALSE(signalled);
  // Timing out ends only the wait. The request is still running, which is why cancelIo below has
  // something to cancel.
  EXPECT_EQ(resultAfterWait, ERROR_IO_INCOMPLETE);
  EXPECT_EQ(cancelIo(control), ERROR_SUCCESS);
  // The 99 shows that the count is really overwritten with 0 for an aborted request.
  std::uint32_t count = 99;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(event.isSet());
}

TEST_F(UsbVirtualIo, LateAnswerCompletesAWaitingCaller) {
  std::uint8_t buffer[16] = {};
  Overlapped overlapped(&event);
  ASSERT_EQ(readFile(bulkIn, buffer, 16, overlapped), ERROR_IO_PENDING);
  const auto request = device->last();
  std::thread late([&] {
    // The device writes to the request's own output, and complete(1) delivers one byte of it to
    // the caller's buffer before the event wakes the waiter.
    request->output()[0] = 0xA5;
    request->complete(1);
  });
  EXPECT_TRUE(event.wait(60000));
  late.join();
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], 0xA5);
}

TEST_F(UsbVirtualIo, CancelledRequestNeverTouchesTheBufferAgain) {
  std::uint8_t buffer[16] = {};
  Overlapped overlapped(&event);
  ASSERT_EQ(readFile(bulkIn, buffer, 16, overlapped), ERROR_IO_PENDING);
  const auto request = device->last();
  ASSERT_EQ(cancelIo(bulkIn), ERROR_SUCCESS);
  EXPECT_TRUE(request->ended());

  request->output()[0] = 0xFF;
  // Whichever ends the request first wins: after a cancel, complete returns false and copies
  // nothing, so the caller may reuse or free the buffer.
  EXPECT_FALSE(request->complete(1));
  EXPECT_EQ(buffer[0], 0x00);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(overlapped, count), ERROR_OPERATION_ABORTED);
}

TEST_F(UsbVirtualIo, CancelIoLeavesOtherHandlesAlone) {
  std::uint8_t in[4] = {};
  const std::uint8_t out[4] = {};
  Overlapped reading;
  Overlapped writing;
  ASSERT_EQ(readFile(bulkIn, in, 4, reading), ERROR_IO_PENDING);
  ASSERT_EQ(writeFile(bulkOut, out, 4, writing), ERROR_IO_PENDING);
  cancelIo(bulkIn);
  std::uint32_t count = 0;
  EXPECT_EQ(getOverlappedResult(reading, count), ERROR_OPERATION_ABORTED);
  // Without a timeout the call reports a running request at once instead of waiting for it.
  EXPECT_EQ(getOverlappedResult(writing, count), ERROR_IO_INCOMPLETE);
}

TEST_F(UsbVirtualIo, ClosingAHandleOrDroppingTheRecordCancels) {
  std::uint8_t buffer[4] = {};
  Overlapped kept;
  ASSERT_EQ(readFile(bulkIn, buffer, 4, kept), ERROR_IO_PENDING);
  {
    Overlapped dropped;
    // Leaving this scope destroys the record while its write is pending, which must end that
    // request so nothing later refers to the dead record.
    ASSERT_EQ(writeFile(bulkOut, buffer, 4, dropped), ERROR_IO_PENDING);
  }
  const auto requests = device->seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0]->ended());
  EXPECT_TRUE(requests[1]->ended());

  const Handle closed = bulkIn;
  // Cleared so that TearDown does not close the same handle a second time.
  bulkIn = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(closeHandle(closed));
  EXPECT_TRUE(requests[0]->ended());
  EXPECT_FALSE(closeHandle(closed));
  EXPECT_EQ(readFile(closed, buffer, 4, kept), ERROR_INVALID_HANDLE);
}

TEST_F(UsbVirtualIo, RecordHoldsOneRunningRequestAtATime) {
  std::uint8_t buffer[4] = {};
  Overlapped overlapped;
  ASSERT_EQ(readFile(bulkIn, buffer, 4, overlapped), ERROR_IO_PENDING);
  EXPECT_EQ(readFile(bulkIn, buffer, 4, overlapped), ERROR_INVALID_PARAMETER);
  // Completing with zero bytes still ends the first read, which frees the record for another
  // request. The refused second read did not disturb it.
  device->last()->complete(0);
  device->answerData({1});
  EXPECT_EQ(readFile(bulkIn, buffer, 4, overlapped), ERROR_SUCCESS);
}

TEST_F(UsbVirtualIo, RemovedDeviceFailsNewRequests) {
  // The handles stay open after removal, so the read fails with a disconnect error rather than an
  // invalid handle, and still sets the event.
  registration.remove();
  std::uint8_t buffer[4] = {};
  Overlapped overlapped(&event);
  EXPECT_EQ(readFile(bulkIn, buffer, 4, overlapped), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(event.isSet());
  EXPECT_TRUE(device->seen().empty());
}

}  // namespace
}  // namespace brevix::platform::usb
