// The driver namespace: only registered names open, requests reach the
// driver that owns the handle, and a driver may send requests from inside
// one.
#include "platform/driver/driver_namespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace brevix::platform::driver {
namespace {

// Echoes its input, answers code 7 by sending code 1 on its own handle,
// and refuses opens while told to.
class EchoDriver final : public Driver {
 public:
  bool acceptOpen(DriverAccess access, DriverOpenMode mode) override {
    // Recorded before the answer is given, so a refused open leaves its trace as well.
    accesses.push_back(access);
    modes.push_back(mode);
    return !refuse;
  }
  void closed() override { ++closes; }
  bool deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                       std::uint32_t outputSize, std::uint32_t& bytesReturned) override {
    codes.push_back(code);
    if (code == 7) {
      std::uint8_t inner = 0;
      std::uint32_t count = 0;
      // The inner request enters this same function again before the outer one has returned, so
      // the namespace must not hold a plain lock while calling a driver. The test has to store the
      // open handle in self beforehand. One byte goes in and is echoed, so the count must be 1.
      return platform::driver::deviceIoControl(self, 1, "x", 1, &inner, 1, &count) && count == 1;
    }
    // Code 0 stands for a driver that fails, and it leaves the returned size untouched.
    if (code == 0) return false;
    const std::uint32_t n = std::min(inputSize, outputSize);
    // With a size of 0 the pointers may be null, and memcpy must not be given null even for no
    // bytes.
    if (n > 0) std::memcpy(output, input, n);
    bytesReturned = n;
    return true;
  }

  bool refuse = false;
  int closes = 0;
  DriverHandle self = kInvalidDriverHandle;
  std::vector<std::uint32_t> codes;
  std::vector<DriverAccess> accesses;
  std::vector<DriverOpenMode> modes;
};

constexpr const char* kName = "\\\\.\\TESTDRV.SYS";

class DriverNamespaceTest : public ::testing::Test {
 protected:
  // Declared before the registration, whose initializer needs it; members are also destroyed in
  // reverse, so the name is given up first.
  std::shared_ptr<EchoDriver> driver = std::make_shared<EchoDriver>();
  DriverRegistration registration = registerDriver(kName, driver);
};

TEST_F(DriverNamespaceTest, NamesNobodyRegisteredDoNotOpen) {
  // Near misses of the registered name: no extension, lower case, a trailing space, no prefix. The
  // match is exact, and a path of the host system does not open either.
  for (const char* name : {"", "\\\\.\\TESTDRV", "\\\\.\\testdrv.sys", "\\\\.\\TESTDRV.SYS ",
                           "TESTDRV.SYS", "/dev/parport0", "\\\\.\\NOSUCH.SYS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openDriver(name, DriverAccess::readWrite, DriverOpenMode::openExisting),
              kInvalidDriverHandle);
  }
  // An unknown name fails before this driver is even asked.
  EXPECT_TRUE(driver->accesses.empty());
}

TEST_F(DriverNamespaceTest, RequestsReachTheDriverOfTheHandle) {
  ASSERT_TRUE(registration.registered());
  const DriverHandle handle = openDriver(kName, DriverAccess::none, DriverOpenMode::loadDynamic);
  ASSERT_NE(handle, kInvalidDriverHandle);
  EXPECT_EQ(driver->accesses, std::vector<DriverAccess>{DriverAccess::none});
  EXPECT_EQ(driver->modes, std::vector<DriverOpenMode>{DriverOpenMode::loadDynamic});

  const char input[] = "abcdef";
  char output[4] = {};
  // The 99 shows that the call writes the size itself, here and again before the failing request.
  std::uint32_t returned = 99;
  EXPECT_TRUE(deviceIoControl(handle, 0x222FB0, input, 6, output, sizeof output, &returned));
  // Six bytes go in but the output holds four, so the echo is cut to "abcd".
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::string(output, 4), "abcd");

  returned = 99;
  EXPECT_FALSE(deviceIoControl(handle, 0, input, 6, output, sizeof output, &returned));
  EXPECT_EQ(returned, 0u);  // a failed call fills nothing
  EXPECT_EQ(driver->codes, (std::vector<std::uint32_t>{0x222FB0, 0}));

  EXPECT_TRUE(closeDriver(handle));
  EXPECT_EQ(driver->closes, 1);
  // A closed handle is dead: the second close fails and does not reach the driver, whose count
  // stays at 1.
  EXPECT_FALSE(closeDriver(handle));
  EXPECT_FALSE(deviceIoControl(handle, 1, input, 1, output, 1, &returned));
  EXPECT_EQ(driver->closes, 1);
}

TEST_F(DriverNamespaceTest, ARefusedOpenGivesNoHandle) {
  driver->refuse = true;
  EXPECT_EQ(openDriver(kName, DriverAccess::readWrite, DriverOpenMode::openExisting),
            kInvalidDriverHandle);
  // closed() pairs with an accepted open only, so a refusal does not trigger it.
  EXPECT_EQ(driver->closes, 0);
}

TEST_F(DriverNamespaceTest, ANameIsRegisteredOnceAndFreedWithItsRegistration) {
  auto other = std::make_shared<EchoDriver>();
  DriverRegistration second = registerDriver(kName, other);
  // The name is still held by the fixture's registration, so this object comes back empty and the
  // first driver keeps the name.
  EXPECT_FALSE(second.registered());
  registration.remove();
  second = registerDriver(kName, other);
  EXPECT_TRUE(second.registered());
  const DriverHandle handle =
      openDriver(kName, DriverAccess::readWrite, DriverOpenMode::openExisting);
  // A caller may leave out both the output buffer and the size; the request still succeeds.
  EXPECT_TRUE(deviceIoControl(handle, 3, "a", 1, nullptr, 0, nullptr));
  EXPECT_TRUE(driver->codes.empty());
  EXPECT_EQ(other->codes, std::vector<std::uint32_t>{3});
  closeDriver(handle);
}

TEST_F(DriverNamespaceTest, ARemovedDriverFailsTheHandlesStillOpen) {
  const DriverHandle handle =
      openDriver(kName, DriverAccess::readWrite, DriverOpenMode::openExisting);
  ASSERT_NE(handle, kInvalidDriverHandle);
  // Removing the driver cuts off requests on open handles at once, but a handle stays valid for
  // closing, so its owner can still release it.
  registration.remove();
  std::uint8_t byte = 0;
  EXPECT_FALSE(deviceIoControl(handle, 1, "a", 1, &byte, 1, nullptr));
  EXPECT_TRUE(driver->codes.empty());
  EXPECT_TRUE(closeDriver(handle));
  EXPECT_EQ(openDriver(kName, DriverAccess::readWrite, DriverOpenMode::openExisting),
            kInvalidDriverHandle);
}

TEST_F(DriverNamespaceTest, ADriverMaySendRequestsFromInsideOne) {
  // The handle exists only after the open, so the driver can learn it no earlier than this.
  driver->self = openDriver(kName, DriverAccess::readWrite, DriverOpenMode::openExisting);
  ASSERT_NE(driver->self, kInvalidDriverHandle);
  EXPECT_TRUE(deviceIoControl(driver->self, 7, nullptr, 0, nullptr, 0, nullptr));
  // The outer code 7 is logged before it sends the inner 1, which gives this order.
  EXPECT_EQ(driver->codes, (std::vector<std::uint32_t>{7, 1}));
  closeDriver(driver->self);
}

}  // namespace
}  // namespace brevix::platform::driver
