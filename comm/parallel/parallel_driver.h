// What all parallel channels of the process share: one driver handle, one
// request block and the open channels by port index, and the requests
// sent through them. Nothing here locks: callers serialise their requests
// on parallel channels; only the driver handle and the channel entries,
// which the driver's callback reads on its own thread, are atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "comm/parallel/parallel_protocol.h"
#include "platform/driver/driver_namespace.h"

namespace brevix::comm {

class CParallelIceComm;

constexpr int kParallelPortCount = 3;

struct ParallelShared {
  std::atomic<platform::driver::DriverHandle> driverHandle{platform::driver::kInvalidDriverHandle};
  // Zero-filled when the first channel object is made, freed with the last.
  ParallelRequest* requestBlock = nullptr;
  std::uint16_t instanceCount = 0;
  // Open channels, which all use the driver: the last one's close closes it.
  std::uint16_t driverUsers = 0;
  // Port index -> the channel open on it; an entry is always an open channel.
  std::array<std::atomic<CParallelIceComm*>, kParallelPortCount> parallelChannels{};
};

ParallelShared& SharedParallel();

bool ParallelDriverOpen();
// Opens the driver at path the platform's way; false when it cannot.
bool OpenParallelDriver(const std::string& path);
void CloseParallelDriver();

struct DriverResult {
  bool ok = false;
  std::uint16_t status = 0;  // the driver's status word, 0 when not called
};

// Zeroes the request block and names the port; null when there is no block.
ParallelRequest* BeginRequest(std::uint32_t port);

// Sends block as the input of request api and copies the driver's counts
// into its Done and Remain; logs the request when logging is on. Fails
// without calling the driver when none is open.
DriverResult SendParallelRequest(std::uint32_t api, ParallelRequest& block);

// Sends an input of its own (no block), logging only the code line.
// reply receives the driver's reply.
bool CallParallelDriver(std::uint32_t api, const void* input, std::uint32_t inputSize,
                        ParallelReply& reply);

}  // namespace brevix::comm
