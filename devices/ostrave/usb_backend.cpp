#include "devices/ostrave/usb_backend.h"

#include <cstdio>

#include "devices/ostrave/libusb_access.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/usb_session.h"

namespace brevix::ostrave {
namespace {

using usb::UsbStatus;

std::uint32_t keyOf(std::uint16_t product, int index) {
  return std::uint32_t{product} << 16 | static_cast<std::uint32_t>(index);
}

// "1a86:55db or 1a86:55de".
std::string idsText(const UsbProgrammer& programmer) {
  std::string text;
  for (std::uint16_t product : programmer.products) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", programmer.vendor, product);
    text += (text.empty() ? "" : " or ") + std::string(id);
  }
  return text;
}

}  // namespace

UsbBackend::UsbBackend(const UsbProgrammer& programmer, UsbSimulator simulator)
    : programmer_(programmer), simulator_(simulator), findings_(programmer.tag) {}

UsbBackend::UsbBackend(const UsbProgrammer& programmer, usb::UsbAccess& usb)
    : programmer_(programmer), fixed_(&usb), findings_(programmer.tag) {}

UsbBackend::~UsbBackend() = default;

int UsbBackend::count() {
  usb::UsbAccess* usb = access();
  if (usb == nullptr) return 0;
  int attached = 0;
  for (std::uint16_t product : programmer_.products) {
    attached += usb->count({programmer_.vendor, product});
  }
  if (attached > 0) {
    findings_.clear();
  } else if (programmer_.otherModeProduct != 0 &&
             usb->count({programmer_.vendor, programmer_.otherModeProduct}) > 0) {
    findings_.say(OSTRAVE_ERROR_WRONG_MODE, programmer_.otherModeFound);
  } else {
    findings_.say(OSTRAVE_ERROR_NO_PROGRAMMER, programmer_.noneFound);
  }
  return attached;
}

std::optional<UsbBackend::Place> UsbBackend::place(usb::UsbAccess& usb, int index) {
  for (std::uint16_t product : programmer_.products) {
    int here = usb.count({programmer_.vendor, product});
    if (index < here) return Place{product, index};
    index -= here;
  }
  return std::nullopt;
}

std::unique_ptr<Session> UsbBackend::open(int index) {
  usb::UsbAccess* usb = access();
  if (index < 0 || usb == nullptr) return nullptr;
  std::optional<Place> at = place(*usb, index);
  if (!at) {
    count();  // says why, when none is there
    return nullptr;
  }
  Device& slot = device(*at);
  std::shared_ptr<UsbLink> link = slot.link.lock();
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
  return std::make_unique<UsbSession>(std::move(link), fresh, programmer_.tag);
}

std::shared_ptr<std::mutex> UsbBackend::deviceLock(int index) {
  std::lock_guard guard(lock_);
  auto found = opened_.find(index);
  if (found == opened_.end()) return nullptr;
  return devices_[found->second].lock;
}

UsbBackend::Device& UsbBackend::device(const Place& place) {
  std::lock_guard guard(lock_);
  return devices_[keyOf(place.product, place.index)];
}

usb::UsbAccess* UsbBackend::access() {
  if (fixed_ != nullptr) return fixed_;
  if (simulator_.requested != nullptr && simulator_.requested()) {
    if (!simulated_) simulated_ = simulator_.make();
    return simulated_.get();
  }
  if (!libusb_ && !libusbFailed_) {
    std::string error;
    libusb_ = LibusbAccess::create(error, [tag = programmer_.tag](const std::string& warning) {
      reportBackend(tag, "%s", warning.c_str());
    });
    libusbFailed_ = !libusb_;
    libusbError_ = "libusb does not start (" + error + "): no programmer";
    if (libusbFailed_) reportBackend(programmer_.tag, "%s", libusbError_.c_str());
  }
  if (libusbFailed_) noteOpenFinding(OSTRAVE_ERROR_DEVICE, libusbError_);
  return libusb_.get();
}

std::shared_ptr<UsbLink> UsbBackend::connect(usb::UsbAccess& usb, const Place& place) {
  UsbStatus status = UsbStatus::Ok;
  std::unique_ptr<usb::UsbHandle> handle =
      usb.open({programmer_.vendor, place.product}, place.index, status);
  if (!handle) {
    reportOpenFailure(status, Step::Open);
    return nullptr;
  }
  std::shared_ptr<UsbLink> link = programmer_.link(std::move(handle), place.product);
  status = link->start();
  if (status != UsbStatus::Ok) {
    reportOpenFailure(status, Step::SetUp);
    return nullptr;
  }
  return link;
}

void UsbBackend::reportOpenFailure(UsbStatus status, Step step) {
  const std::string name = programmer_.name;
  if (step == Step::SetUp && status == UsbStatus::NotFound && programmer_.noSpiInterface) {
    findings_.say(OSTRAVE_ERROR_WRONG_MODE, programmer_.noSpiInterface);
    return;
  }
  switch (status) {
    case UsbStatus::NotFound:
    case UsbStatus::NoDevice:  // pulled between the listing and now: not attached
      count();  // says why: none there, or one in a mode without SPI
      break;
    case UsbStatus::NoAccess:
      findings_.say(OSTRAVE_ERROR_NO_ACCESS,
                    "no permission to open the " + name + " (USB id " + idsText(programmer_) +
                        "): install 71-brevix-" + programmer_.tag +
                        ".rules into /etc/udev/rules.d, then plug it in again");
      break;
    case UsbStatus::Busy:
      findings_.say(OSTRAVE_ERROR_IN_USE, "the " + name + " is in use by another program or driver");
      break;
    default:
      findings_.say(OSTRAVE_ERROR_DEVICE,
                    std::string(step == Step::Open ? "cannot open the " : "cannot set up the ") +
                        name + ": " + usb::describe(status));
      break;
  }
}

}  // namespace brevix::ostrave
