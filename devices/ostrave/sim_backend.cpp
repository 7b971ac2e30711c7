#include "devices/ostrave/sim_backend.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "devices/ostrave/ostrave.h"
#include "devices/ostrave/spi25_driver.h"
#include "devices/sim/fault_plan.h"

namespace brevix::ostrave {
namespace {

using sim::Fault;
using sim::FaultAction;
using sim::FaultCall;

// Chunk of the blank check after an erase.
constexpr std::size_t kBlankCheckChunk = 64 * 1024;

sim::FaultPlan faultPlanFrom(const std::string& text) {
  sim::ParsedFaults parsed = sim::parseFaults(text);
  static std::mutex lock;
  static std::string lastReported;
  std::lock_guard guard(lock);
  if (!parsed.errors.empty() && text != lastReported) {
    for (const auto& error : parsed.errors) {
      std::fprintf(stderr, "libostrave: OSTRAVE_SIM_FAULTS: %s ignored\n", error.c_str());
    }
  }
  lastReported = text;
  return sim::FaultPlan(std::move(parsed.rules));
}

class SimSession final : public Session {
 public:
  SimSession(sim::SimProgrammer& programmer, sim::FaultPlan faults)
      : programmer_(programmer), faults_(std::move(faults)) {}

  bool selfTest() override { return begin(FaultCall::SelfTest).action != FaultAction::Fail; }

  bool setFlashInfo(int family, int size) override {
    if (failed(begin(FaultCall::SetInfo))) return false;
    // The size is only an announcement: the chip's own identity decides.
    return family == OSTRAVE_FAMILY_SPI25 && size >= 0 && chipIdentity().has_value();
  }

  bool setWriteTime(int writeTime) override {
    if (failed(begin(FaultCall::WriteTime))) return false;
    // Page and erase times come from polling the chip, not from this value.
    return writeTime >= 0 && chipIdentity().has_value();
  }

  bool getFlashInfo(int& family, int& sizeCode) override {
    Fault fault = begin(FaultCall::GetInfo);
    if (failed(fault)) return false;
    auto identity = chipIdentity();
    if (!identity) return false;
    family = OSTRAVE_FAMILY_SPI25;
    sizeCode = identity->signature;
    if (fault.action == FaultAction::Family) family = static_cast<int>(fault.value);
    if (fault.action == FaultAction::Code) sizeCode = static_cast<int>(fault.value);
    return true;
  }

  bool initFlash() override {
    if (failed(begin(FaultCall::Erase))) return false;
    auto identity = chipIdentity();
    if (!identity) return false;
    Spi25Driver driver(bus());
    return driver.eraseChip(identity->size) && isBlank(driver, identity->size);
  }

  bool program(std::uint32_t address, const std::uint8_t* data, int count,
               int& written) override {
    Fault fault = begin(FaultCall::Program);
    if (failed(fault)) return false;
    std::size_t n = 0;
    if (!clip(address, count, fault, n)) return false;
    Spi25Driver driver(bus());
    // Read back: a protected range or unerased cells keep other bits.
    if (!driver.program(address, data, n) || !holds(driver, address, data, n)) return false;
    written = static_cast<int>(n);
    return true;
  }

  bool read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) override {
    Fault fault = begin(FaultCall::Read);
    if (failed(fault)) return false;
    std::size_t n = 0;
    if (!clip(address, count, fault, n)) return false;
    Spi25Driver(bus()).read(address, out, n);
    delivered = static_cast<int>(n);
    return true;
  }

 private:
  // Every call starts by looking at the plug; once unplugged, the session
  // stays dead even if the plug comes back, as a USB handle would.
  Fault begin(FaultCall call) {
    settings_ = sim::simSettingsFromEnvironment();
    if (lost_ || !sim::SimProgrammer::attached(settings_)) {
      lost_ = true;
      return Fault{FaultAction::Fail, 0};
    }
    return faults_.next(call);
  }

  static bool failed(const Fault& fault) { return fault.action == FaultAction::Fail; }

  sim::SpiDevice& bus() { return programmer_.socket(settings_); }

  std::optional<ChipIdentity> chipIdentity() { return Spi25Driver(bus()).identify(); }

  // Bytes a read or program at `address` moves: cut at the chip end and by
  // a short fault; nothing at or past the end.
  bool clip(std::uint32_t address, int count, const Fault& fault, std::size_t& n) {
    auto identity = chipIdentity();
    if (!identity || address >= identity->size) return false;
    std::uint64_t room = identity->size - address;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), room));
    if (fault.action == FaultAction::Short) {
      n = std::min(n, static_cast<std::size_t>(fault.value));
    }
    return true;
  }

  static bool holds(Spi25Driver& driver, std::uint32_t address, const std::uint8_t* data,
                    std::size_t n) {
    std::vector<std::uint8_t> back(n);
    driver.read(address, back.data(), n);
    return std::equal(back.begin(), back.end(), data);
  }

  static bool isBlank(Spi25Driver& driver, std::uint64_t size) {
    std::vector<std::uint8_t> chunk(kBlankCheckChunk);
    for (std::uint64_t at = 0; at < size; at += chunk.size()) {
      driver.read(static_cast<std::uint32_t>(at), chunk.data(), chunk.size());
      if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0xFF; })) {
        return false;
      }
    }
    return true;
  }

  sim::SimProgrammer& programmer_;
  sim::FaultPlan faults_;
  sim::SimSettings settings_;
  bool lost_ = false;
};

}  // namespace

int SimBackend::count() {
  return sim::SimProgrammer::attached(sim::simSettingsFromEnvironment()) ? 1 : 0;
}

std::unique_ptr<Session> SimBackend::open(int index) {
  sim::SimSettings settings = sim::simSettingsFromEnvironment();
  if (index != 0 || !sim::SimProgrammer::attached(settings)) return nullptr;
  return std::make_unique<SimSession>(programmer_, faultPlanFrom(settings.faults));
}

}  // namespace brevix::ostrave
