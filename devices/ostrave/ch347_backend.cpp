#include "devices/ostrave/ch347_backend.h"

#include <string_view>

#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ch347_session.h"
#include "devices/ostrave/libusb_access.h"
#include "devices/sim/ch347_sim_settings.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/usb/ch347_protocol.h"

namespace brevix::ostrave {
namespace ch347 = usb::ch347;
namespace {

constexpr std::uint16_t kProducts[] = {ch347::kCh347tProductId, ch347::kCh347fProductId};

std::uint32_t keyOf(std::uint16_t product, int index) {
  return std::uint32_t{product} << 16 | static_cast<std::uint32_t>(index);
}

}  // namespace

Ch347Backend::Ch347Backend() = default;
Ch347Backend::Ch347Backend(usb::UsbAccess& usb) : fixed_(&usb) {}
Ch347Backend::~Ch347Backend() = default;

int Ch347Backend::count() {
  usb::UsbAccess* usb = access();
  if (usb == nullptr) return 0;
  int attached = 0;
  for (std::uint16_t product : kProducts) attached += usb->count({ch347::kVendorId, product});
  if (attached > 0) {
    findings_.clear();
  } else {
    findings_.say("no CH347 programmer found (USB id 1a86:55db, a CH347T in mode 1, or "
                  "1a86:55de, a CH347F)");
  }
  return attached;
}

std::optional<Ch347Backend::Place> Ch347Backend::place(usb::UsbAccess& usb, int index) {
  if (index < 0) return std::nullopt;
  for (std::uint16_t product : kProducts) {
    int here = usb.count({ch347::kVendorId, product});
    if (index < here) return Place{product, index};
    index -= here;
  }
  return std::nullopt;
}

std::unique_ptr<Session> Ch347Backend::open(int index) {
  usb::UsbAccess* usb = access();
  if (usb == nullptr) return nullptr;
  std::optional<Place> at = place(*usb, index);
  if (!at) {
    count();  // says why, when none is there
    return nullptr;
  }
  Device& slot = device(*at);
  std::shared_ptr<Ch347Link> link = slot.link.lock();
  bool fresh = !link || link->lost() || slot.access != usb;
  if (fresh) {
    // The device's lock keeps an old link's last calls away from the new.
    std::lock_guard guard(*slot.lock);
    link = connect(*usb, *at);
    if (!link) return nullptr;
    slot.link = link;
    slot.access = usb;
  }
  {
    std::lock_guard guard(lock_);
    opened_[index] = keyOf(at->product, at->index);
  }
  return std::make_unique<Ch347Session>(std::move(link), fresh);
}

// The lock of the device the last Open of `index` reached: which device
// an index names moves as CH347Ts come and go.
std::shared_ptr<std::mutex> Ch347Backend::deviceLock(int index) {
  std::lock_guard guard(lock_);
  auto found = opened_.find(index);
  if (found == opened_.end()) return nullptr;
  return devices_[found->second].lock;
}

Ch347Backend::Device& Ch347Backend::device(const Place& place) {
  std::lock_guard guard(lock_);
  return devices_[keyOf(place.product, place.index)];
}

usb::UsbAccess* Ch347Backend::access() {
  if (fixed_ != nullptr) return fixed_;
  if (sim::ch347SimRequested()) {
    if (!simulated_) simulated_ = std::make_unique<sim::SimCh347Usb>();
    return simulated_.get();
  }
  if (!libusb_ && !libusbFailed_) {
    std::string error;
    libusb_ = LibusbAccess::create(error, [](const std::string& warning) {
      reportBackend("ch347", "%s", warning.c_str());
    });
    libusbFailed_ = !libusb_;
    if (libusbFailed_) {
      reportBackend("ch347", "libusb does not start (%s): no programmer", error.c_str());
    }
  }
  return libusb_.get();
}

std::shared_ptr<Ch347Link> Ch347Backend::connect(usb::UsbAccess& usb, const Place& place) {
  usb::UsbStatus status = usb::UsbStatus::Ok;
  std::unique_ptr<usb::UsbHandle> handle =
      usb.open({ch347::kVendorId, place.product}, place.index, status);
  if (!handle) {
    reportOpenFailure(status, "open");
    return nullptr;
  }
  auto link = std::make_shared<Ch347Link>(std::move(handle), place.product,
                                          ch347ClockFromEnvironment().divisor);
  status = link->start();
  if (status != usb::UsbStatus::Ok) {
    reportOpenFailure(status, "set up");
    return nullptr;
  }
  return link;
}

void Ch347Backend::reportOpenFailure(usb::UsbStatus status, const char* step) {
  bool opening = std::string_view(step) == "open";
  if (!opening && status == usb::UsbStatus::NotFound) {
    findings_.say("cannot set up the CH347: it has no SPI interface where its USB id says "
                  "(a CH347T must be in mode 1)");
    return;
  }
  switch (status) {
    case usb::UsbStatus::NotFound:
      count();  // says why: none there
      break;
    case usb::UsbStatus::NoAccess:
      findings_.say("no permission to open the CH347 (USB id 1a86:55db or 1a86:55de): install "
                    "71-brevix-ch347.rules into /etc/udev/rules.d, then plug it in again");
      break;
    case usb::UsbStatus::Busy:
      findings_.say("the CH347 is in use by another program or driver");
      break;
    default:
      findings_.say(std::string("cannot ") + step + " the CH347: " + usb::describe(status));
      break;
  }
}

}  // namespace brevix::ostrave
