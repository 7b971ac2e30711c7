#include "devices/ostrave/ch341a_session.h"

#include <mutex>

#include "devices/ostrave/ch341a_report.h"
#include "devices/ostrave/ostrave.h"
#include "devices/sim/ch341a_sim_settings.h"
#include "devices/sim/model_report.h"

namespace brevix::ostrave {
namespace {

constexpr const char* kGone = "the programmer is gone (unplugged?); close it and open it again";

LastError linkFailure(sim::UsbStatus status) {
  switch (status) {
    case sim::UsbStatus::Timeout:
      return {OSTRAVE_ERROR_DEVICE,
              "the programmer does not answer on its bulk pipe (time-out): check the wiring to "
              "the chip and that a chip sits in the socket"};
    case sim::UsbStatus::NoDevice:
      return {OSTRAVE_ERROR_DEVICE, kGone};
    default:
      return {OSTRAVE_ERROR_DEVICE, std::string("USB transfer failed: ") + sim::describe(status)};
  }
}

}  // namespace

Ch341aSession::Ch341aSession(std::shared_ptr<Ch341aLink> link, bool freshLink)
    : FlashSession(*link), device_(std::move(link)) {
  opened_ = freshLink ? device_->figuresBeforeStart()
                      : device_->modelFigures().value_or(sim::ModelFigures{});
}

void Ch341aSession::close() {
  FlashSession::close();
  report();
}

void Ch341aSession::report() {
  std::optional<sim::ModelFigures> now = device_->modelFigures();
  std::string path = sim::ch341aSimReportPath();
  if (!now || path.empty()) return;
  std::string error;
  if (sim::appendReport(path, *now - opened_, &error)) return;
  // Said once for each reason, not at every Close.
  static std::mutex lock;
  static std::string said;
  std::lock_guard guard(lock);
  if (error == said) return;
  said = error;
  reportCh341a("cannot write the simulator's report: %s", error.c_str());
}

bool Ch341aSession::selfTest() {
  if (!start(Call::SelfTest).proceed) return false;
  return finish(device_->answers());
}

CallPlan Ch341aSession::begin(Call) {
  CallPlan plan;
  if (!device_->beginCall()) {
    plan.proceed = finish(false);
  }
  return plan;
}

bool Ch341aSession::finish(bool ok) {
  sim::UsbStatus failure = device_->failure();
  if (failure == sim::UsbStatus::Ok) {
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

void Ch341aSession::tell(const std::string& text) {
  if (text == told_) return;
  told_ = text;
  reportCh341a("%s", text.c_str());
}

}  // namespace brevix::ostrave
