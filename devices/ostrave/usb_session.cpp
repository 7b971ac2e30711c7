#include "devices/ostrave/usb_session.h"

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::ostrave {
namespace {

constexpr const char* kGone = "the programmer is gone (unplugged?); close it and open it again";

LastError linkFailure(usb::UsbStatus status) {
  switch (status) {
    case usb::UsbStatus::Timeout:
      return {.code = OSTRAVE_ERROR_DEVICE,
              .text = "the programmer does not answer on its bulk pipe (time-out): check the "
                      "wiring to the chip and that a chip sits in the socket"};
    case usb::UsbStatus::NoDevice:
      return {.code = OSTRAVE_ERROR_DEVICE, .text = kGone};
    default:
      return {.code = OSTRAVE_ERROR_DEVICE,
              .text = std::string("USB transfer failed: ") + usb::describe(status)};
  }
}

}  // namespace

UsbSession::UsbSession(std::shared_ptr<UsbLink> link, bool freshLink, const char* tag)
    : FlashSession(*link),
      device_(std::move(link)),
      tag_(tag),
      cost_(device_->costSpan(freshLink)) {}

void UsbSession::close() {
  FlashSession::close();
  if (cost_) cost_->end();
  cost_.reset();
}

bool UsbSession::selfTest() {
  if (!start(Call::SelfTest).proceed) return false;
  return finish(device_->answers());
}

CallPlan UsbSession::begin(Call) {
  CallPlan plan;
  if (!device_->beginCall()) {
    plan.proceed = finish(false);
  }
  return plan;
}

bool UsbSession::finish(bool ok) {
  usb::UsbStatus failure = device_->failure();
  if (failure == usb::UsbStatus::Ok) {
    if (ok) told_.clear();
    return ok;
  }
  LastError why = linkFailure(failure);
  unsigned bit = 1u << static_cast<unsigned>(failure);
  bool said = (reportedFailures_ & bit) != 0;
  reportedFailures_ |= bit;
  // Said once a session; the reason stays for the caller all the same.
  if (said) told_ = why.text;
  fail(why.code, why.text);
  return false;
}

void UsbSession::tell(const std::string& text) {
  if (text == told_ || !diagnosticsAsked()) return;
  told_ = text;
  reportBackend(tag_, "%s", text.c_str());
}

bool UsbSession::programmer(ProgrammerReport& report) {
  if (!start(Call::Other).proceed) return false;
  report = device_->describe();
  return finish(true);
}

bool UsbSession::setSpiClock(int khz, int& set) {
  if (!start(Call::Other).proceed) return false;
  if (khz <= 0) return fail(OSTRAVE_ERROR_ARGUMENT, "the SPI clock must be at least 1 kHz");
  std::uint32_t now = 0;
  bool ok = device_->setClock(static_cast<std::uint32_t>(khz), now);
  if (ok) set = static_cast<int>(now);
  return finish(ok);
}

}  // namespace brevix::ostrave
