#include "devices/sim/sim_programmer.h"

#include <cstdio>

namespace brevix::sim {

SpiDevice& SimProgrammer::socket(const SocketSettings& settings) {
  FileIdentity identity;
  if (settings.chipPath.empty() || !identityOf(settings.chipPath, &identity)) {
    chip_.reset();
    return empty_;
  }
  if (!holds(settings, identity)) insert(settings);
  if (chip_) return *chip_;
  return empty_;
}

bool SimProgrammer::holds(const SocketSettings& settings, const FileIdentity& identity) const {
  return chip_ && inserted_.chipPath == settings.chipPath && inserted_.status == settings.status &&
         inserted_.jedecId == settings.jedecId && inserted_.sfdp == settings.sfdp &&
         inserted_.times == settings.times && inserted_.failingErase == settings.failingErase &&
         inserted_.failingProgram == settings.failingProgram &&
         inserted_.hiddenLock.begin == settings.hiddenLock.begin &&
         inserted_.hiddenLock.end == settings.hiddenLock.end &&
         chip_->identity() == identity;
}

// A new chip powers up: its status registers are the ones the settings give.
void SimProgrammer::insert(const SocketSettings& settings) {
  ChipOptions options;
  options.busy = busy_;
  options.status = settings.status;
  options.jedecId = settings.jedecId;
  options.sfdp = settings.sfdp;
  options.clock = clock_;
  options.times = settings.times;
  options.failingErase = settings.failingErase;
  options.failingProgram = settings.failingProgram;
  options.hiddenLock = settings.hiddenLock;
  std::string error;
  chip_ = SpiFlashChip::open(settings.chipPath, options, &error);
  inserted_ = settings;
  if (!chip_ && error != refused_) {
    std::fprintf(stderr, "simulated programmer: no usable chip: %s\n", error.c_str());
  }
  refused_ = chip_ ? std::string() : error;
}

}  // namespace brevix::sim
