// The usbfs side of an emulated device, without umockdev: what a URB gets
// as the kernel would give it (short packets, babble, discards, halts,
// claims, the loss of the device), over a scripted function.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <deque>

#include "devices/sim/usbfs/usbfs_device.h"

namespace brevix::usbfs {
namespace {

constexpr std::uint8_t kOut = 0x02, kIn = 0x82;  // a CH341A's bulk pair, 32-byte packets

// Answers what the test queues; records what goes out.
class ScriptedFunction final : public UsbFunction {
 public:
  std::optional<Bytes> vendorIn(std::uint8_t, std::uint16_t, std::uint16_t, std::size_t) override {
    return Bytes{0x30, 0x00};
  }
  void bulkOut(std::uint8_t, const std::vector<OutTransfer>& transfers) override {
    calls.push_back(transfers.size());
    for (const OutTransfer& t : transfers) {
      sent.insert(sent.end(), t.data, t.data + t.n);
      spi += t.n;
    }
  }
  std::optional<Bytes> bulkIn(std::uint8_t) override {
    if (answers->empty()) return std::nullopt;
    Bytes a = answers->front();
    answers->pop_front();
    return a;
  }
  std::uint64_t spiBytes() const override { return spi; }
  std::unique_ptr<usb::CostSpan> startCostSpan() override { return nullptr; }

  std::shared_ptr<std::deque<Bytes>> answers = std::make_shared<std::deque<Bytes>>();
  std::vector<std::size_t> calls;
  Bytes sent;
  std::uint64_t spi = 0;
};

class UsbfsDeviceTest : public ::testing::Test {
 protected:
  void make(FaultPlan faults = {}, std::uint64_t budget = 0) {
    auto function = std::make_unique<ScriptedFunction>();
    script_ = function.get();
    device_ = std::make_unique<UsbfsDevice>(ch341aDescription(false), std::move(function), faults, budget);
  }
  int submit(std::uint8_t endpoint, std::size_t length, std::uintptr_t address, const void* owner = kOwner) {
    buffers_.emplace_back(length, 0xEE);
    auto urb = std::make_unique<Urb>();
    urb->owner = owner;
    urb->address = address;
    urb->type = USBDEVFS_URB_TYPE_BULK;
    urb->endpoint = endpoint;
    urb->buffer = buffers_.back().data();
    urb->length = length;
    return device_->submit(std::move(urb));
  }
  std::unique_ptr<Urb> reap(int& error, const void* owner = kOwner) { return device_->reap(owner, error); }

  static constexpr const void* kOwner = &kOut;
  std::unique_ptr<UsbfsDevice> device_;
  ScriptedFunction* script_ = nullptr;
  std::deque<Bytes> buffers_;
};

struct InCase {
  const char* name;
  std::vector<std::size_t> answers;  // their lengths, in order
  std::size_t urbLength;
  int status;
  std::size_t actual;
};

// A short packet ends an IN transfer; full packets go on to the next
// answer until the buffer is full; an answer past the buffer is babble.
TEST_F(UsbfsDeviceTest, AnInUrbTakesPacketsAsUsbDoes) {
  const InCase cases[] = {
      {"short answer", {31}, 64, 0, 31},
      {"full packet, then short", {32, 5}, 64, 0, 37},
      {"full packets fill it", {32, 32, 32}, 64, 0, 64},
      {"zero-length packet ends it", {32, 0, 7}, 64, 0, 32},
      {"babble", {32}, 16, -EOVERFLOW, 16},
  };
  for (const InCase& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    for (std::size_t n : c.answers) script_->answers->push_back(Bytes(n, 0x11));
    ASSERT_EQ(submit(kIn, c.urbLength, 1), 0);
    int error = 0;
    std::unique_ptr<Urb> urb = reap(error);
    ASSERT_TRUE(urb);
    EXPECT_EQ(urb->status, c.status);
    EXPECT_EQ(urb->actual, c.actual);
  }
}

TEST_F(UsbfsDeviceTest, OutUrbsQueuedTogetherReachTheDeviceAsOneBatchAtTheNextReap) {
  make();
  ASSERT_EQ(submit(kIn, 31, 1), 0);
  for (std::uintptr_t a = 2; a <= 4; ++a) ASSERT_EQ(submit(kOut, 32, a), 0);
  EXPECT_TRUE(script_->calls.empty()) << "nothing runs before the host waits";
  script_->answers->push_back(Bytes(31, 0x22));
  int error = 0;
  std::vector<std::uintptr_t> order;
  while (std::unique_ptr<Urb> urb = reap(error)) order.push_back(urb->address);
  EXPECT_EQ(error, -EAGAIN);
  EXPECT_EQ(script_->calls, std::vector<std::size_t>{3});
  EXPECT_EQ(order, (std::vector<std::uintptr_t>{2, 3, 4, 1}));
}

TEST_F(UsbfsDeviceTest, ADiscardedUrbIsReapedCancelledAndADoneOneCannotBeDiscarded) {
  make();
  ASSERT_EQ(submit(kIn, 31, 7), 0);
  EXPECT_EQ(device_->discard(kOwner, 7), 0);
  EXPECT_EQ(device_->discard(kOwner, 7), -EINVAL);
  int error = 0;
  std::unique_ptr<Urb> urb = reap(error);
  ASSERT_TRUE(urb);
  EXPECT_EQ(urb->status, -ENOENT);
  EXPECT_EQ(urb->actual, 0u);
}

// In flight at the unplug: each ends, reapable, then reaps say ENODEV.
TEST_F(UsbfsDeviceTest, AnUnpluggedDeviceEndsItsUrbsThenAnswersNoDevice) {
  make();
  ASSERT_EQ(submit(kIn, 31, 1), 0);
  ASSERT_EQ(submit(kOut, 32, 2), 0);
  device_->unplug();
  int error = 0;
  int ended = 0;
  while (std::unique_ptr<Urb> urb = reap(error)) {
    EXPECT_EQ(urb->status, -ESHUTDOWN);
    ++ended;
  }
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(error, -ENODEV);
  EXPECT_EQ(submit(kOut, 32, 3), -ENODEV);
  EXPECT_EQ(device_->claim(kOwner, 0), -ENODEV);
  EXPECT_TRUE(script_->calls.empty()) << "queued data went out after the unplug";
}

TEST_F(UsbfsDeviceTest, AStallHaltsTheEndpointUntilTheHostClearsIt) {
  make(FaultPlan{{{FaultKind::Stall, 2}}, false});
  ASSERT_EQ(submit(kOut, 32, 1), 0);
  ASSERT_EQ(submit(kOut, 32, 2), 0);
  ASSERT_EQ(submit(kOut, 32, 3), 0);
  int error = 0;
  std::vector<int> statuses;
  while (std::unique_ptr<Urb> urb = reap(error)) statuses.push_back(urb->status);
  EXPECT_EQ(statuses, (std::vector<int>{0, -EPIPE, -EPIPE}));
  EXPECT_EQ(script_->sent.size(), 32u) << "only what went before the stall reached the device";
  EXPECT_EQ(device_->clearHalt(kOut), 0);
  ASSERT_EQ(submit(kOut, 32, 4), 0);
  std::unique_ptr<Urb> urb = reap(error);
  ASSERT_TRUE(urb);
  EXPECT_EQ(urb->status, 0);
}

TEST_F(UsbfsDeviceTest, AnInterfaceHasOneClaimantAndAClosedConnectionLetsGo) {
  make();
  const void* other = &kIn;
  EXPECT_EQ(device_->claim(kOwner, 0), 0);
  EXPECT_EQ(device_->claim(other, 0), -EBUSY);
  EXPECT_EQ(submit(kOut, 32, 1, other), -EBUSY);
  EXPECT_EQ(device_->claim(kOwner, 1), -ENOENT);
  std::string driver;
  EXPECT_EQ(device_->driver(0, driver), 0);
  EXPECT_EQ(driver, "usbfs");
  device_->dropOwner(kOwner);
  EXPECT_EQ(device_->claim(other, 0), 0);
}

TEST_F(UsbfsDeviceTest, ADriverBoundAtPlugInHoldsTheInterfaceUntilItIsDisconnected) {
  make(FaultPlan{{}, false, true});
  std::string driver;
  EXPECT_EQ(device_->driver(0, driver), 0);
  EXPECT_EQ(driver, "spi_usb");
  EXPECT_EQ(device_->claim(kOwner, 0), -EBUSY);
  EXPECT_EQ(device_->disconnectDriver(0), 0);
  EXPECT_EQ(device_->disconnectDriver(0), -ENODATA);
  EXPECT_EQ(device_->claim(kOwner, 0), 0);
  EXPECT_EQ(device_->connectDriver(0), -EBUSY) << "a driver cannot take a claimed interface";
  device_->release(kOwner, 0);
  EXPECT_EQ(device_->connectDriver(0), 0);
  EXPECT_EQ(device_->driver(0, driver), 0);
  EXPECT_EQ(driver, "spi_usb");
}

// The budget cuts a transfer at the packet that crossed it.
TEST_F(UsbfsDeviceTest, AByteBudgetUnplugsTheDeviceInsideATransfer) {
  make({}, 40);
  ASSERT_EQ(submit(kOut, 96, 1), 0);
  int error = 0;
  std::unique_ptr<Urb> urb = reap(error);
  ASSERT_TRUE(urb);
  EXPECT_EQ(urb->status, -ESHUTDOWN);
  EXPECT_EQ(urb->actual, 64u);
  EXPECT_EQ(script_->sent.size(), 64u);
  EXPECT_TRUE(device_->pulled());
  EXPECT_FALSE(device_->connected());
}

}  // namespace
}  // namespace brevix::usbfs
