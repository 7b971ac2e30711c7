#include "devices/ostrave/sim_backend.h"

#include <cstdio>
#include <string>

#include "devices/ostrave/backend_report.h"
#include "devices/ostrave/flash_session.h"
#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/sim_transport.h"
#include "devices/sim/fault_plan.h"

namespace brevix::ostrave {
namespace {

using sim::Fault;
using sim::FaultAction;
using sim::FaultCall;

sim::FaultPlan faultPlanFrom(const std::string& text) {
  sim::ParsedFaults parsed = sim::parseFaults(text);
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  if (!parsed.errors.empty() && text != lastReported && diagnosticsAsked()) {
    for (const auto& error : parsed.errors) {
      std::fprintf(stderr, "libostrave: OSTRAVE_SIM_FAULTS: %s ignored\n", error.c_str());
    }
  }
  lastReported = text;
  return sim::FaultPlan(std::move(parsed.rules));
}

std::optional<FaultCall> faultCallOf(Call call) {
  switch (call) {
    case Call::SelfTest: return FaultCall::SelfTest;
    case Call::SetInfo: return FaultCall::SetInfo;
    case Call::WriteTime: return FaultCall::WriteTime;
    case Call::GetInfo: return FaultCall::GetInfo;
    case Call::Erase: return FaultCall::Erase;
    case Call::Program: return FaultCall::Program;
    case Call::Read: return FaultCall::Read;
    case Call::Other: return std::nullopt;
  }
  return std::nullopt;
}

// The transport comes first, so that it exists before the session that
// uses it.
struct SimLink {
  SimTransport transport;
};

class SimSession final : private SimLink, public FlashSession {
 public:
  SimSession(std::shared_ptr<SimBackend::Programmer> programmer, std::size_t index,
             sim::FaultPlan faults)
      : FlashSession(transport), programmer_(std::move(programmer)), index_(index),
        faults_(std::move(faults)) {
    transport.shareWrites(programmer_->writes);
  }

  bool selfTest() override { return start(Call::SelfTest).proceed; }

  bool programmer(ProgrammerReport& report) override {
    if (!start(Call::Other).proceed) return false;
    report = {.backend = "sim", .name = "simulated", .flags = OSTRAVE_PROGRAMMER_SIMULATED};
    return true;
  }

  // Simulated time does not pass at any clock.
  bool setSpiClock(int, int&) override {
    if (!start(Call::Other).proceed) return false;
    return fail(OSTRAVE_ERROR_UNSUPPORTED, "the simulated programmer has no SPI clock to set");
  }

 private:
  // Every call starts by looking at the plug; once unplugged, the session
  // stays dead even if the plug comes back, as a USB handle would.
  CallPlan begin(Call call) override {
    sim::SimSettings settings = sim::simSettingsFromEnvironment();
    CallPlan plan;
    if (lost_ || !sim::SimProgrammer::attached(settings) || index_ >= settings.programmers()) {
      lost_ = true;
      fail(OSTRAVE_ERROR_DEVICE, "the programmer is gone (unplugged?); close it and open it again");
      plan.proceed = false;
      return plan;
    }
    transport.attach(programmer_->socket.socket(settings.socket(index_)));
    auto faultCall = faultCallOf(call);
    if (!faultCall) return plan;
    Fault fault = faults_.next(*faultCall);
    switch (fault.action) {
      case FaultAction::Fail:
        fail(OSTRAVE_ERROR_FAULT, "a fault the simulator was told to make (OSTRAVE_SIM_FAULTS)");
        plan.proceed = false;
        break;
      case FaultAction::Short: plan.shortTo = static_cast<std::size_t>(fault.value); break;
      case FaultAction::Family: plan.family = static_cast<int>(fault.value); break;
      case FaultAction::Code: plan.code = static_cast<int>(fault.value); break;
      case FaultAction::None: break;
    }
    return plan;
  }

  std::shared_ptr<SimBackend::Programmer> programmer_;
  std::size_t index_;
  sim::FaultPlan faults_;
  bool lost_ = false;
};

}  // namespace

int SimBackend::count() {
  sim::SimSettings settings = sim::simSettingsFromEnvironment();
  if (sim::SimProgrammer::attached(settings)) return static_cast<int>(settings.programmers());
  noteOpenFinding(OSTRAVE_ERROR_NO_PROGRAMMER,
                  "no simulated programmer attached (the file OSTRAVE_SIM_PLUG names is not there)");
  return 0;
}

std::unique_ptr<Session> SimBackend::open(int index) {
  sim::SimSettings settings = sim::simSettingsFromEnvironment();
  if (index < 0 || !sim::SimProgrammer::attached(settings) ||
      static_cast<std::size_t>(index) >= settings.programmers()) {
    count();  // notes why, when none is there
    return nullptr;
  }
  auto at = static_cast<std::size_t>(index);
  return std::make_unique<SimSession>(programmer(at), at, faultPlanFrom(settings.faults));
}

std::shared_ptr<std::mutex> SimBackend::deviceLock(int index) {
  if (index < 0) return nullptr;
  return programmer(static_cast<std::size_t>(index))->lock;
}

std::shared_ptr<SimBackend::Programmer> SimBackend::programmer(std::size_t index) {
  std::lock_guard guard(lock_);
  while (programmers_.size() <= index) programmers_.push_back(std::make_shared<Programmer>());
  return programmers_[index];
}

}  // namespace brevix::ostrave
