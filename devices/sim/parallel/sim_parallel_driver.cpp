#include "devices/sim/parallel/sim_parallel_driver.h"

#include <algorithm>
#include <cstring>

namespace brevix::sim {

namespace {

namespace drv = platform::driver;

constexpr std::uint32_t kFirstApi = 1001;
constexpr std::uint32_t kLastApi = 1013;
constexpr std::uint32_t kNtDeviceType = 0x22;
constexpr std::uint32_t kNtCustomFunction = 0x800;

// The request block as the driver reads it: 32-bit fields, then two
// addresses as wide as the caller's, then the rest.
constexpr std::size_t kAddress = sizeof(void*);
constexpr std::size_t kOffBuffer = 20;
constexpr std::size_t kOffCallback = kOffBuffer + kAddress;
constexpr std::size_t kOffReserved1 = kOffCallback + kAddress;
constexpr std::size_t kOffTag = kOffReserved1 + 2;
constexpr std::size_t kOffInterval = kOffTag + 2;
constexpr std::size_t kOffOption = kOffInterval + 4;
constexpr std::size_t kOffTimeout = kOffOption + 2;
constexpr std::size_t kOffReserved2 = kOffTimeout + 4;
constexpr std::size_t kBlockSize = kOffReserved2 + 4;
constexpr std::size_t kTimeoutInputSize = 12;
constexpr std::size_t kRangeInputSize = 6;
constexpr std::size_t kReplySize = 14;
constexpr std::size_t kEventSize = 12 + kAddress;

enum Api : std::uint32_t {
  kHardwareId = 1001,
  kPollRead = 1002,
  kPollWrite = 1003,
  kRead = 1004,
  kWrite = 1005,
  kTerminate = 1006,
  kNextWrite = 1007,
  kNextRead = 1008,
  kTimeouts = 1009,
  kRange = 1010,
  kRegister = 1011,
  kEcp = 1012,
  kEvent = 1013,
};

std::uint64_t Little(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

std::uint32_t U32(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(Little(bytes + offset, 4));
}

std::uint16_t U16(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(Little(bytes + offset, 2));
}

void PutLittle(std::uint8_t* bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool IsPolled(std::uint32_t api) {
  return api == kPollRead || api == kPollWrite || api == kNextWrite || api == kNextRead;
}

bool IsRead(std::uint32_t api) { return api == kPollRead || api == kNextRead || api == kRead; }

std::size_t InputSizeOf(std::uint32_t api) {
  if (api == kTimeouts) return kTimeoutInputSize;
  if (api == kRange) return kRangeInputSize;
  return kBlockSize;
}

using DriverCallback = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

}  // namespace

SimParallelDriver::SimParallelDriver(DriverFamily family) : family_(family) {}

bool SimParallelDriver::acceptOpen(drv::DriverAccess access, drv::DriverOpenMode mode) {
  std::lock_guard guard(mutex_);
  if (open_) return false;
  open_ = true;
  ++openCount_;
  lastAccess_ = access;
  lastMode_ = mode;
  return true;
}

void SimParallelDriver::closed() {
  std::lock_guard guard(mutex_);
  open_ = false;
}

std::uint32_t SimParallelDriver::ApiOfCode(std::uint32_t code) const {
  std::uint32_t api = code;
  if (family_ == DriverFamily::nt) {
    const std::uint32_t function = (code >> 2) & 0xFFF;
    if ((code >> 16) != kNtDeviceType || (code & 0xC003) != 0 || function < kNtCustomFunction) {
      return 0;
    }
    api = function - kNtCustomFunction;
  }
  return api >= kFirstApi && api <= kLastApi ? api : 0;
}

bool SimParallelDriver::Decode(const SimParallelCall& call, const void* input,
                               SimParallelCall& decoded) const {
  decoded = call;
  if (input == nullptr || call.inputSize != InputSizeOf(call.api)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(input);
  decoded.port = U32(bytes, 0);
  if (call.api == kTimeouts) {
    decoded.firstTimeout = U32(bytes, 4);
    decoded.secondTimeout = U32(bytes, 8);
  } else if (call.api == kRange) {
    decoded.range = U16(bytes, 4);
  } else {
    decoded.length = U32(bytes, 4);
    decoded.remain = U32(bytes, 8);
    decoded.done = U32(bytes, 12);
    decoded.param = U32(bytes, 16);
    decoded.buffer = static_cast<std::uintptr_t>(Little(bytes + kOffBuffer, kAddress));
    decoded.callback = static_cast<std::uintptr_t>(Little(bytes + kOffCallback, kAddress));
    decoded.reserved1 = U16(bytes, kOffReserved1);
    decoded.tag = U16(bytes, kOffTag);
    decoded.interval = U32(bytes, kOffInterval);
    decoded.option = U16(bytes, kOffOption);
    decoded.timeout = U32(bytes, kOffTimeout);
    decoded.reserved2 = U32(bytes, kOffReserved2);
  }
  return true;
}

bool SimParallelDriver::deviceIoControl(std::uint32_t code, const void* input,
                                        std::uint32_t inputSize, void* output,
                                        std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  std::lock_guard guard(mutex_);
  SimParallelCall call;
  call.code = code;
  call.api = ApiOfCode(code);
  call.inputSize = inputSize;
  call.outputSize = outputSize;
  SimParallelCall decoded;
  const bool readable = call.api != 0 && Decode(call, input, decoded);
  calls_.push_back(readable ? decoded : call);
  if (!readable || output == nullptr || outputSize < kReplySize) return false;
  if (failingApis_.contains(call.api)) return false;

  Answer answer;
  const auto fault = statusByApi_.find(call.api);
  if (fault != statusByApi_.end()) {
    answer.remaining = decoded.length;
    answer.status = fault->second;
  } else {
    answer = Carry(decoded);
  }
  auto* reply = static_cast<std::uint8_t*>(output);
  std::memset(reply, 0, kReplySize);
  PutLittle(reply, call.api, 4);
  PutLittle(reply + 4, answer.transferred, 4);
  PutLittle(reply + 8, answer.remaining, 4);
  PutLittle(reply + 12, answer.status, 2);
  bytesReturned = kReplySize;
  return true;
}

SimParallelDriver::Port* SimParallelDriver::PortOf(std::uint32_t number) {
  return number >= 1 && number <= 3 ? &ports_[number - 1] : nullptr;
}

SimParallelDriver::Answer SimParallelDriver::Transfer(Port& port, std::uint32_t api,
                                                      std::uintptr_t buffer, std::uint32_t length) {
  Answer answer;
  answer.remaining = length;
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
  if (bytes == nullptr) return answer;  // nothing to move
  std::size_t count = 0;
  if (IsRead(api)) {
    count = std::min<std::size_t>(length, port.incoming.size());
    std::copy_n(port.incoming.begin(), count, bytes);
    port.incoming.erase(port.incoming.begin(), port.incoming.begin() + count);
  } else {
    count = std::min<std::size_t>(length, port.writeCapacity);
    port.written.insert(port.written.end(), bytes, bytes + count);
  }
  answer.transferred = static_cast<std::uint32_t>(count);
  answer.remaining = length - answer.transferred;
  return answer;
}

SimParallelDriver::Answer SimParallelDriver::Carry(const SimParallelCall& call) {
  Answer answer;
  Port* port = PortOf(call.port);
  if (port == nullptr) {
    answer.status = kStatusBadPort;
    return answer;
  }
  if (IsPolled(call.api)) {
    port->pending.push_back({call.api, call.buffer, call.length, call.callback, call.tag});
    answer.remaining = call.length;
    return answer;
  }
  switch (call.api) {
    case kRead:
    case kWrite:
      return Transfer(*port, call.api, call.buffer, call.length);
    case kHardwareId: {
      const std::size_t count =
          call.buffer != 0 ? std::min<std::size_t>(call.length, port->hardwareId.size()) : 0;
      std::copy_n(port->hardwareId.begin(), count, reinterpret_cast<std::uint8_t*>(call.buffer));
      answer.transferred = static_cast<std::uint32_t>(count);
      answer.remaining = call.length - answer.transferred;
      break;
    }
    case kTerminate:
      port->pending.clear();
      break;
    case kRegister:
      port->routine = call.callback;
      break;
    case kEcp:
      ecpMode_ = true;
      break;
    case kEvent: {
      if (port->events.empty() || call.length < kEventSize || call.buffer == 0) {
        answer.status = kStatusNoEvent;
        break;
      }
      const Event event = port->events.front();
      port->events.pop_front();
      auto* record = reinterpret_cast<std::uint8_t*>(call.buffer);
      for (int i = 0; i < 3; ++i) PutLittle(record + 4 * i, event.values[i], 4);
      PutLittle(record + 12, event.routine, kAddress);
      answer.transferred = static_cast<std::uint32_t>(kEventSize);
      break;
    }
    default:
      break;
  }
  return answer;
}

std::optional<std::uint32_t> SimParallelDriver::CompletePoll(int number) {
  DriverCallback routine = nullptr;
  Event event{};
  {
    std::lock_guard guard(mutex_);
    Port* port = PortOf(static_cast<std::uint32_t>(number));
    if (port == nullptr || port->pending.empty() || port->routine == 0) return std::nullopt;
    const Pending pending = port->pending.front();
    port->pending.pop_front();
    const Answer answer = Transfer(*port, pending.api, pending.buffer, pending.length);
    event = {{pending.tag, answer.transferred, answer.remaining}, pending.routine};
    port->events.push_back(event);
    routine = reinterpret_cast<DriverCallback>(port->routine);
  }
  return routine(event.values[0], static_cast<std::uint32_t>(number), event.values[1]);
}

void SimParallelDriver::QueueIncoming(int number, std::span<const std::uint8_t> bytes) {
  std::lock_guard guard(mutex_);
  if (Port* port = PortOf(static_cast<std::uint32_t>(number))) {
    port->incoming.insert(port->incoming.end(), bytes.begin(), bytes.end());
  }
}

std::vector<std::uint8_t> SimParallelDriver::Written(int number) const {
  std::lock_guard guard(mutex_);
  if (number < 1 || number > 3) return {};
  return ports_[number - 1].written;
}

void SimParallelDriver::SetWriteCapacity(int number, std::size_t bytes) {
  std::lock_guard guard(mutex_);
  if (Port* port = PortOf(static_cast<std::uint32_t>(number))) port->writeCapacity = bytes;
}

void SimParallelDriver::SetHardwareId(int number, std::vector<std::uint8_t> id) {
  std::lock_guard guard(mutex_);
  if (Port* port = PortOf(static_cast<std::uint32_t>(number))) port->hardwareId = std::move(id);
}

void SimParallelDriver::SetStatus(std::uint32_t api, std::uint16_t status) {
  std::lock_guard guard(mutex_);
  if (status == 0) {
    statusByApi_.erase(api);
  } else {
    statusByApi_[api] = status;
  }
}

void SimParallelDriver::FailCalls(std::uint32_t api, bool fail) {
  std::lock_guard guard(mutex_);
  if (fail) {
    failingApis_.insert(api);
  } else {
    failingApis_.erase(api);
  }
}

std::vector<SimParallelCall> SimParallelDriver::Calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

void SimParallelDriver::ClearCalls() {
  std::lock_guard guard(mutex_);
  calls_.clear();
}

bool SimParallelDriver::IsOpen() const {
  std::lock_guard guard(mutex_);
  return open_;
}

int SimParallelDriver::OpenCount() const {
  std::lock_guard guard(mutex_);
  return openCount_;
}

drv::DriverAccess SimParallelDriver::LastAccess() const {
  std::lock_guard guard(mutex_);
  return lastAccess_;
}

drv::DriverOpenMode SimParallelDriver::LastMode() const {
  std::lock_guard guard(mutex_);
  return lastMode_;
}

bool SimParallelDriver::EcpMode() const {
  std::lock_guard guard(mutex_);
  return ecpMode_;
}

std::uintptr_t SimParallelDriver::RegisteredRoutine(int number) const {
  std::lock_guard guard(mutex_);
  return number >= 1 && number <= 3 ? ports_[number - 1].routine : 0;
}

std::size_t SimParallelDriver::PendingCount(int number) const {
  std::lock_guard guard(mutex_);
  return number >= 1 && number <= 3 ? ports_[number - 1].pending.size() : 0;
}

}  // namespace brevix::sim
