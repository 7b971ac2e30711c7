#include "devices/ostrave/ch341a_backend.h"

#include "devices/ostrave/ch341a_session.h"
#include "devices/ostrave/libusb_access.h"
#include "devices/sim/ch341a_sim_settings.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/usb/ch341a_protocol.h"

namespace brevix::ostrave {
namespace ch341a = usb::ch341a;
namespace {

constexpr usb::UsbId kSpiMode{ch341a::kVendorId, ch341a::kSpiModeProductId};
constexpr usb::UsbId kSerialMode{ch341a::kVendorId, ch341a::kSerialModeProductId};

}  // namespace

Ch341aBackend::Ch341aBackend() = default;
Ch341aBackend::Ch341aBackend(usb::UsbAccess& usb) : fixed_(&usb) {}
Ch341aBackend::~Ch341aBackend() = default;

int Ch341aBackend::count() {
  usb::UsbAccess* usb = access();
  if (usb == nullptr) return 0;
  if (int attached = usb->count(kSpiMode); attached > 0) {
    findings_.clear();
    return attached;
  }
  if (usb->count(kSerialMode) > 0) {
    findings_.say("a CH341A is attached in serial mode (USB id 1a86:5523): set its mode "
                  "jumper to SPI/I2C (1a86:5512) and plug it in again");
  } else {
    findings_.say("no CH341A programmer found (USB id 1a86:5512)");
  }
  return 0;
}

std::unique_ptr<Session> Ch341aBackend::open(int index) {
  usb::UsbAccess* usb = access();
  if (index < 0 || usb == nullptr) return nullptr;
  if (index >= usb->count(kSpiMode)) {
    count();  // says why, when none is there
    return nullptr;
  }
  Device& slot = device(index);
  std::shared_ptr<Ch341aLink> link = slot.link.lock();
  bool fresh = !link || link->lost() || slot.access != usb;
  if (fresh) {
    // The device's lock keeps an old link's last calls away from the new.
    std::lock_guard guard(*slot.lock);
    link = connect(*usb, index);
    if (!link) return nullptr;
    slot.link = link;
    slot.access = usb;
  }
  return std::make_unique<Ch341aSession>(std::move(link), fresh);
}

std::shared_ptr<std::mutex> Ch341aBackend::deviceLock(int index) {
  if (index < 0) return nullptr;
  return device(index).lock;
}

Ch341aBackend::Device& Ch341aBackend::device(int index) {
  std::lock_guard guard(lock_);
  return devices_[index];
}

usb::UsbAccess* Ch341aBackend::access() {
  if (fixed_ != nullptr) return fixed_;
  if (sim::ch341aSimRequested()) {
    if (!simulated_) simulated_ = std::make_unique<sim::SimCh341aUsb>();
    return simulated_.get();
  }
  if (!libusb_ && !libusbFailed_) {
    std::string error;
    libusb_ = LibusbAccess::create(error, [](const std::string& warning) {
      reportCh341a("%s", warning.c_str());
    });
    libusbFailed_ = !libusb_;
    if (libusbFailed_) reportCh341a("libusb does not start (%s): no programmer", error.c_str());
  }
  return libusb_.get();
}

std::shared_ptr<Ch341aLink> Ch341aBackend::connect(usb::UsbAccess& usb, int index) {
  usb::UsbStatus status = usb::UsbStatus::Ok;
  std::unique_ptr<usb::UsbHandle> handle = usb.open(kSpiMode, index, status);
  if (!handle) {
    reportOpenFailure(status, "open");
    return nullptr;
  }
  auto link = std::make_shared<Ch341aLink>(std::move(handle));
  status = link->start();
  if (status != usb::UsbStatus::Ok) {
    reportOpenFailure(status, "set up");
    return nullptr;
  }
  return link;
}

void Ch341aBackend::reportOpenFailure(usb::UsbStatus status, const char* step) {
  switch (status) {
    case usb::UsbStatus::NotFound:
      count();  // says why: none there, or one in serial mode
      break;
    case usb::UsbStatus::NoAccess:
      findings_.say("no permission to open the CH341A (USB id 1a86:5512): install "
                    "71-brevix-ch341a.rules into /etc/udev/rules.d, then plug it in again");
      break;
    case usb::UsbStatus::Busy:
      findings_.say("the CH341A is in use by another program or driver");
      break;
    default:
      findings_.say(std::string("cannot ") + step + " the CH341A: " + usb::describe(status));
      break;
  }
}

}  // namespace brevix::ostrave
