#include "devices/sim/sim_programmer.h"

#include <cstdio>

namespace brevix::sim {

SpiDevice& SimProgrammer::socket(const SimSettings& settings) {
  FileIdentity identity;
  if (settings.chipPath.empty() || !identityOf(settings.chipPath, &identity)) {
    chip_.reset();
    return empty_;
  }
  if (!holds(settings, identity)) insert(settings);
  if (chip_) return *chip_;
  return empty_;
}

bool SimProgrammer::holds(const SimSettings& settings, const FileIdentity& identity) const {
  return chip_ && chipPath_ == settings.chipPath && chipStatus_ == settings.chipStatus &&
         chip_->identity() == identity;
}

// A new chip powers up: its status register is the one the settings give.
void SimProgrammer::insert(const SimSettings& settings) {
  ChipOptions options;
  options.busy = busy_;
  options.status = settings.chipStatus;
  std::string error;
  chip_ = SpiFlashChip::open(settings.chipPath, options, &error);
  chipPath_ = settings.chipPath;
  chipStatus_ = settings.chipStatus;
  if (!chip_ && error != refused_) {
    std::fprintf(stderr, "simulated programmer: no usable chip: %s\n", error.c_str());
  }
  refused_ = chip_ ? std::string() : error;
}

}  // namespace brevix::sim
