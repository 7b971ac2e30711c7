// What all parallel channels of the process share: one driver handle, one
// request block and the open channels by port index, and the requests
// sent through them. A request holds the block from building it to reading
// its counts back (RequestBlock), so requests of other threads wait for
// it; the driver handle and the channel entries, which the driver's
// callback reads on its own thread, are atomic. Opens and closes run one
// at a time (the channel table), and so do the counts they keep.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "comm/parallel/parallel_protocol.h"
#include "platform/driver/driver_namespace.h"

namespace brevix::comm {

class CParallelIceComm;

constexpr int kParallelPortCount = 3;

struct ParallelShared {
  std::atomic<platform::driver::DriverHandle> driverHandle{platform::driver::kInvalidDriverHandle};
  // Zero-filled when the first channel object is made, freed with the last;
  // used under requestMutex. Recursive: a routine the driver calls back
  // during a request may make a request of its own.
  ParallelRequest* requestBlock = nullptr;
  std::recursive_mutex requestMutex;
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

// The shared request block for one request, zeroed and naming the port,
// held until this goes; get() is null when there is no block.
class RequestBlock {
 public:
  explicit RequestBlock(std::uint32_t port);
  RequestBlock(const RequestBlock&) = delete;
  RequestBlock& operator=(const RequestBlock&) = delete;
  ParallelRequest* get() const { return block_; }

 private:
  std::unique_lock<std::recursive_mutex> hold_;
  ParallelRequest* block_;
};

// Sends block as the input of request api and copies the driver's counts
// into its Done and Remain; logs the request when logging is on. Fails
// without calling the driver when none is open.
DriverResult SendParallelRequest(std::uint32_t api, ParallelRequest& block);

// Sends an input of its own (no block), logging only the code line.
// reply receives the driver's reply.
bool CallParallelDriver(std::uint32_t api, const void* input, std::uint32_t inputSize,
                        ParallelReply& reply);

}  // namespace brevix::comm
