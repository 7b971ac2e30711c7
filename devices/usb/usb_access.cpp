#include "devices/usb/usb_access.h"

namespace brevix::usb {

const char* describe(UsbStatus status) {
  switch (status) {
    case UsbStatus::Ok: return "success";
    case UsbStatus::NotFound: return "no such device";
    case UsbStatus::NoAccess: return "permission denied";
    case UsbStatus::Busy: return "in use by another program or driver";
    case UsbStatus::NoDevice: return "the device is gone";
    case UsbStatus::Timeout: return "time-out";
    case UsbStatus::Stall: return "endpoint stalled";
    case UsbStatus::ShortReply: return "short reply";
    case UsbStatus::Failed: return "transfer failed";
  }
  return "unknown USB status";
}

UsbStatus ExactAnswers::take(const std::uint8_t* data, std::size_t n) {
  if (taken_ >= lengths.size() || n > lengths[taken_]) return UsbStatus::Failed;
  if (n < lengths[taken_]) return UsbStatus::ShortReply;
  in.insert(in.end(), data, data + n);
  ++taken_;
  return UsbStatus::Ok;
}

void ExactAnswers::clear() {
  lengths.clear();
  in.clear();
  taken_ = 0;
}

}  // namespace brevix::usb
