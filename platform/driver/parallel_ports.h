// The parallel ports LPT1..LPT3. Their data goes through a driver of the
// driver namespace, so a port here is only the claim on its name: it exists
// while the simulated port set says so (no set installed: no ports), and
// an open is exclusive, as an open without sharing is. No other name ever
// opens, and no name is turned into a path. Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace brevix::platform::driver {

class ParallelPort {
 public:
  // Exactly "LPT1", "LPT2" or "LPT3"; fails for any other name, a port
  // that does not exist and a port that is open already.
  static ParallelPort open(std::string_view name);

  ParallelPort() = default;
  ~ParallelPort();  // closes
  ParallelPort(ParallelPort&& other) noexcept;
  ParallelPort& operator=(ParallelPort&& other) noexcept;
  ParallelPort(const ParallelPort&) = delete;
  ParallelPort& operator=(const ParallelPort&) = delete;

  bool isOpen() const { return number_ != 0; }
  int number() const { return number_; }  // 1..3, 0 when closed
  // A failed close leaves the port open (the handle keeps its value).
  bool close();

 private:
  int number_ = 0;
};

// Installs a set of present ports (bit n - 1 for LPTn) for its lifetime and
// puts the previous set back when it goes. Ports open at that time stay
// claimed until they are closed.
class SimulatedParallelPorts {
 public:
  explicit SimulatedParallelPorts(std::uint16_t present);
  ~SimulatedParallelPorts();
  SimulatedParallelPorts(const SimulatedParallelPorts&) = delete;
  SimulatedParallelPorts& operator=(const SimulatedParallelPorts&) = delete;

  // The next close of LPTn fails once.
  void failNextClose(int number);

 private:
  std::uint16_t previous_;
};

// Bit n - 1 set when LPTn exists (open or not).
std::uint16_t presentParallelPorts();

}  // namespace brevix::platform::driver
