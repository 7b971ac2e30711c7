// What the USB back end finds when a programmer that is there cannot be
// opened or set up, in the words of each programmer's row: kept for the
// program, and on stderr only when asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/usb/usb_access.h"
#include "tests/support/sim_settings.h"

namespace brevix::ostrave {
namespace {

using usb::UsbStatus;

// A device whose every call fails as it is told.
class RefusingHandle final : public usb::UsbHandle {
 public:
  explicit RefusingHandle(UsbStatus claim) : claim_(claim) {}
  UsbStatus claimInterface(int) override { return claim_; }
  UsbStatus deviceDescriptor(usb::UsbId&, std::chrono::milliseconds) override {
    return UsbStatus::Failed;
  }
  UsbStatus controlIn(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t*,
                      std::size_t, std::size_t& got, std::chrono::milliseconds) override {
    got = 0;
    return UsbStatus::Failed;
  }
  UsbStatus bulkWrite(std::uint8_t, const std::uint8_t*, std::size_t,
                      std::chrono::milliseconds) override {
    return UsbStatus::Failed;
  }
  UsbStatus bulkRead(std::uint8_t, std::uint8_t*, std::size_t, std::size_t& got,
                     std::chrono::milliseconds) override {
    got = 0;
    return UsbStatus::Failed;
  }
  UsbStatus exchange(usb::BulkExchange&, std::chrono::milliseconds) override {
    return UsbStatus::Failed;
  }

 private:
  UsbStatus claim_;
};

// One device of the programmer's first product id, which refuses to open
// (`open` other than Ok) or to be claimed (`claim`).
class OneRefusingDevice final : public usb::UsbAccess {
 public:
  OneRefusingDevice(const UsbProgrammer& programmer, UsbStatus open, UsbStatus claim)
      : id_{programmer.vendor, programmer.products.front()}, open_(open), claim_(claim) {}
  int count(usb::UsbId id) override {
    return id.vendor == id_.vendor && id.product == id_.product ? 1 : 0;
  }
  std::unique_ptr<usb::UsbHandle> open(usb::UsbId, int, UsbStatus& status) override {
    status = open_;
    if (open_ != UsbStatus::Ok) return nullptr;
    return std::make_unique<RefusingHandle>(claim_);
  }

 private:
  usb::UsbId id_;
  UsbStatus open_;
  UsbStatus claim_;
};

struct RefusalCase {
  const char* what;
  const UsbProgrammer* programmer;
  UsbStatus open;
  UsbStatus claim;
  int code;          // what XB90T4GetOpenError answers
  const char* said;  // "" for nothing
};

class UsbBackendRefusals : public ::testing::TestWithParam<RefusalCase> {
 protected:
  test::SimSettings sim_;
};

// The finding is kept for the program to word; stderr stays quiet unless
// OSTRAVE_DEBUG asks, and then it is said once.
TEST_P(UsbBackendRefusals, AreKeptForTheProgramAndSaidOnceWhenAsked) {
  const RefusalCase& c = GetParam();
  std::string line = c.said;
  std::string text = line.empty() ? "" : line.substr(line.find(": ", 12) + 2);
  if (!text.empty()) text.pop_back();  // the newline
  for (bool asked : {false, true}) {
    OneRefusingDevice usb(*c.programmer, c.open, c.claim);
    UsbBackend backend(*c.programmer, usb);
    if (asked) sim_.set(test::SimSetting::debug, "1");
    ::testing::internal::CaptureStderr();
    beginOpenFindings();
    EXPECT_EQ(backend.open(0), nullptr);
    LastError found = openFindings();
    EXPECT_EQ(backend.open(0), nullptr);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, asked ? c.said : "") << "asked: " << asked;
    EXPECT_EQ(found.code, c.code);
    EXPECT_EQ(found.text, text);
    EXPECT_EQ(backend.deviceLock(0), nullptr) << "no lock for a device never opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Findings, UsbBackendRefusals,
    ::testing::Values(
        RefusalCase{"Ch341aNoPermission", &kCh341aProgrammer, UsbStatus::NoAccess, UsbStatus::Ok,
                    OSTRAVE_ERROR_NO_ACCESS,
                    "libostrave: ch341a: no permission to open the CH341A (USB id 1a86:5512): "
                    "install 71-brevix-ch341a.rules into /etc/udev/rules.d, then plug it in "
                    "again\n"},
        RefusalCase{"Ch341aInUse", &kCh341aProgrammer, UsbStatus::Busy, UsbStatus::Ok,
                    OSTRAVE_ERROR_IN_USE,
                    "libostrave: ch341a: the CH341A is in use by another program or driver\n"},
        RefusalCase{"Ch341aOpenTimesOut", &kCh341aProgrammer, UsbStatus::Timeout, UsbStatus::Ok,
                    OSTRAVE_ERROR_DEVICE,
                    "libostrave: ch341a: cannot open the CH341A: time-out\n"},
        RefusalCase{"Ch341aClaimFails", &kCh341aProgrammer, UsbStatus::Ok, UsbStatus::Failed,
                    OSTRAVE_ERROR_DEVICE,
                    "libostrave: ch341a: cannot set up the CH341A: transfer failed\n"},
        // Still attached as far as Enum can tell: nothing to say.
        RefusalCase{"Ch341aHasNoSuchInterface", &kCh341aProgrammer, UsbStatus::Ok,
                    UsbStatus::NotFound, OSTRAVE_ERROR_NONE, ""},
        // Pulled after the listing, which still shows it: no reason to give
        // but that it is not there, never "cannot open" (plug it in again).
        RefusalCase{"Ch341aPulledBeforeTheOpen", &kCh341aProgrammer, UsbStatus::NoDevice,
                    UsbStatus::Ok, OSTRAVE_ERROR_NONE, ""},
        RefusalCase{"Ch341aPulledDuringTheSetUp", &kCh341aProgrammer, UsbStatus::Ok,
                    UsbStatus::NoDevice, OSTRAVE_ERROR_NONE, ""},
        RefusalCase{"Ch347NoPermission", &kCh347Programmer, UsbStatus::NoAccess, UsbStatus::Ok,
                    OSTRAVE_ERROR_NO_ACCESS,
                    "libostrave: ch347: no permission to open the CH347 (USB id 1a86:55db or "
                    "1a86:55de): install 71-brevix-ch347.rules into /etc/udev/rules.d, then "
                    "plug it in again\n"},
        RefusalCase{"Ch347ClaimedElsewhere", &kCh347Programmer, UsbStatus::Ok, UsbStatus::Busy,
                    OSTRAVE_ERROR_IN_USE,
                    "libostrave: ch347: the CH347 is in use by another program or driver\n"},
        RefusalCase{"Ch347HasNoSpiInterface", &kCh347Programmer, UsbStatus::Ok,
                    UsbStatus::NotFound, OSTRAVE_ERROR_WRONG_MODE,
                    "libostrave: ch347: cannot set up the CH347: it has no SPI interface where "
                    "its USB id says (a CH347T must be in mode 1)\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brevix::ostrave
