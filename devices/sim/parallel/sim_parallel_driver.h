// A simulated parallel-port driver for the driver namespace. It answers the
// API numbers of the parallel channel for ports 1..3 in the codes of one
// platform family: hardware id, plain and polled transfers, terminate,
// callback registration, ECP mode and event records (time-outs and receive
// range are accepted and only recorded). It records every request, decoded
// from the bytes the way a driver reads them. Thread-safe; the routines it
// calls run outside its lock, so they may send it requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/driver/driver_namespace.h"

namespace brevix::sim {

// nt: control codes CTL_CODE(0x22, 0x800 | api, 0, 0); legacy: the bare
// API numbers. A code of the other family fails the call.
enum class DriverFamily { nt, legacy };

// One request as the driver saw it. Block fields are 0 for the requests
// that carry an input of their own (time-outs, receive range).
struct SimParallelCall {
  std::uint32_t code = 0;
  std::uint32_t api = 0;  // 0 for a code that is none of ours
  std::uint32_t inputSize = 0;
  std::uint32_t outputSize = 0;
  std::uint32_t port = 0;
  std::uint32_t length = 0;
  std::uint32_t remain = 0;
  std::uint32_t done = 0;
  std::uint32_t param = 0;
  std::uintptr_t buffer = 0;
  std::uintptr_t callback = 0;
  std::uint16_t reserved1 = 0;
  std::uint16_t tag = 0;
  std::uint32_t interval = 0;
  std::uint16_t option = 0;
  std::uint32_t timeout = 0;
  std::uint32_t reserved2 = 0;
  std::uint32_t firstTimeout = 0;  // time-outs request
  std::uint32_t secondTimeout = 0;
  std::uint16_t range = 0;  // receive-range request
};

class SimParallelDriver final : public platform::driver::Driver {
 public:
  static constexpr std::uint16_t kStatusBadPort = 0x0002;
  static constexpr std::uint16_t kStatusNoEvent = 0x0003;

  explicit SimParallelDriver(DriverFamily family);

  // One handle at a time, as a device opened without sharing.
  bool acceptOpen(platform::driver::DriverAccess access,
                  platform::driver::DriverOpenMode mode) override;
  void closed() override;
  bool deviceIoControl(std::uint32_t code, const void* input, std::uint32_t inputSize, void* output,
                       std::uint32_t outputSize, std::uint32_t& bytesReturned) override;

  // The device side of port 1..3.
  void QueueIncoming(int port, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Written(int port) const;
  // A write takes at most this many bytes (a short write beyond).
  void SetWriteCapacity(int port, std::size_t bytes);
  void SetHardwareId(int port, std::vector<std::uint8_t> id);

  // Faults: requests of api answer status (0 clears it) and do nothing;
  // or the call itself fails.
  void SetStatus(std::uint32_t api, std::uint16_t status);
  void FailCalls(std::uint32_t api, bool fail);

  // Completes the oldest polled transfer of the port (a read takes the
  // incoming bytes, a write hands its bytes to the device), queues its
  // event record {tag, done, remaining, the transfer's routine} and calls
  // the routine registered for the port as (tag, port, done). Its result;
  // nothing when no transfer is pending or no routine is registered.
  std::optional<std::uint32_t> CompletePoll(int port);

  std::vector<SimParallelCall> Calls() const;
  void ClearCalls();
  bool IsOpen() const;
  int OpenCount() const;  // opens accepted so far
  platform::driver::DriverAccess LastAccess() const;
  platform::driver::DriverOpenMode LastMode() const;
  bool EcpMode() const;
  std::uintptr_t RegisteredRoutine(int port) const;
  std::size_t PendingCount(int port) const;

 private:
  struct Pending {
    std::uint32_t api;
    std::uintptr_t buffer;
    std::uint32_t length;
    std::uintptr_t routine;
    std::uint16_t tag;
  };
  struct Event {
    std::uint32_t values[3];
    std::uintptr_t routine;
  };
  struct Port {
    std::deque<std::uint8_t> incoming;
    std::vector<std::uint8_t> written;
    std::size_t writeCapacity = SIZE_MAX;
    std::vector<std::uint8_t> hardwareId;
    std::uintptr_t routine = 0;
    std::deque<Pending> pending;
    std::deque<Event> events;
  };
  struct Answer {
    std::uint32_t transferred = 0;
    std::uint32_t remaining = 0;
    std::uint16_t status = 0;
  };

  std::uint32_t ApiOfCode(std::uint32_t code) const;
  bool Decode(const SimParallelCall& call, const void* input, SimParallelCall& decoded) const;
  Answer Carry(const SimParallelCall& call);
  Answer Transfer(Port& port, std::uint32_t api, std::uintptr_t buffer, std::uint32_t length);
  Port* PortOf(std::uint32_t number);

  const DriverFamily family_;
  mutable std::mutex mutex_;
  Port ports_[3];
  std::vector<SimParallelCall> calls_;
  std::map<std::uint32_t, std::uint16_t> statusByApi_;
  std::set<std::uint32_t> failingApis_;
  bool open_ = false;
  int openCount_ = 0;
  platform::driver::DriverAccess lastAccess_ = platform::driver::DriverAccess::none;
  platform::driver::DriverOpenMode lastMode_ = platform::driver::DriverOpenMode::openExisting;
  bool ecpMode_ = false;
};

}  // namespace brevix::sim
