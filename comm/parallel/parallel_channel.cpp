#include "comm/parallel/parallel_channel.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "comm/core/comm_log.h"
#include "comm/core/library_state.h"
#include "comm/parallel/parallel_callback.h"
#include "comm/parallel/parallel_driver.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "msg/tovrel.h"

namespace brevix::comm {

namespace {

constexpr std::size_t kPortNameLength = 4;  // "LPT1"
constexpr std::size_t kModeLength = 3;      // "ECP"
constexpr std::uint32_t kMaxReceiveRange = 4;

// The text must hold at least length characters. The cast to unsigned char is needed because
// toupper is undefined for negative values other than EOF.
std::string Upper(const char* text, std::size_t length) {
  std::string upper(text, length);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Open compares this with exactly three upper-case characters, so a prefix of another length or in
// lower case would match no port.
std::string LptPrefix() {
  char prefix[TOVREL_STRING_BUFFER] = {};
  TOVRELLoadString(nullptr, TOVREL_STR_LPT, prefix);
  return prefix;
}

}  // namespace

CParallelIceComm::CParallelIceComm() {
  ParallelShared& shared = SharedParallel();
  if (shared.instanceCount == 0) {
    const std::lock_guard hold(shared.requestMutex);
    shared.requestBlock = new (std::nothrow) ParallelRequest{};
    shared.driverHandle = platform::driver::kInvalidDriverHandle;
  }
  ++shared.instanceCount;
}

CParallelIceComm::~CParallelIceComm() {
  if (IsOpen() != 0) Close();
  ParallelShared& shared = SharedParallel();
  if (--shared.instanceCount == 0) {
    const std::lock_guard hold(shared.requestMutex);
    delete shared.requestBlock;
    shared.requestBlock = nullptr;
    shared.driverUsers = 0;
    CloseParallelDriver();
  }
}

// Returns the zero-based channel number or -1. For "lpt2ecp" the port name is "LPT2", the mode
// "ECP" and the number 2, so the result is 1 and the object sits in slot 1. A name shorter than
// seven characters has an empty mode.
std::int32_t CParallelIceComm::Open(const char* name, std::uint32_t inQueueSize,
                                    std::uint32_t outQueueSize) {
  LibraryState().pendingError = 0;
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  if (length < kPortNameLength) {
    ReportTovrelMessage(kMsgUnsupportedChannel, kTovrelModuleCode, name != nullptr ? name : "");
    return -1;
  }
  const std::string portName = Upper(name, kPortNameLength);
  const std::string mode =
      length >= kPortNameLength + kModeLength ? Upper(name + kPortNameLength, kModeLength) : "";
  // A character that is not a digit falls outside 1..3 as well: 'A' - '0' is 17.
  const int number = portName[3] - '0';
  if (portName.substr(0, 3) != LptPrefix() || number < 1 || number > kParallelPortCount) {
    return -1;
  }
  const auto portNumber = static_cast<std::uint32_t>(number);

  bool reported = false;
  // The mode matters only when no driver is open yet; a later channel uses the driver that is
  // already loaded.
  if (!ParallelDriverOpen()) reported = OpenDriverFor(DriverKindOfMode(mode), portNumber);
  if (!reported) {
    reported = !ClaimPort(portName.c_str(), portNumber, inQueueSize, outQueueSize);
  }
  ParallelShared& shared = SharedParallel();
  if (reported) {
    // A failed open leaves no driver behind, but never takes it from the
    // channels that use it.
    if (shared.driverUsers == 0) CloseParallelDriver();
    return -1;
  }
  // Counted only once the open has succeeded, so the failure branch above sees other users alone.
  ++shared.driverUsers;
  channelNumber = number - 1;
  SharedParallel().parallelChannels[channelNumber] = this;
  return channelNumber;
}

bool CParallelIceComm::OpenDriverFor(ParallelDriverKind kind, std::uint32_t portNumber) {
  const std::string path = ParallelDriverPath(kind, IsNtFamily());
  if (!OpenParallelDriver(path)) {
    ReportTovrelMessage(kMsgCannotOpenDriver, kTovrelModuleCode, path.c_str());
    return true;
  }
  if (kind == ParallelDriverKind::ecp && !Send(kApiSetEcpMode, RequestBlock(portNumber).get())) {
    ReportOwnMessage(kMsgEcpModeFail);
    return true;
  }
  return false;
}

// False when it reported. The port has no queues to size: its data goes
// through the driver, so the sizes are only recorded.
bool CParallelIceComm::ClaimPort(const char* portName, std::uint32_t portNumber,
                                 std::uint32_t inQueueSize, std::uint32_t outQueueSize) {
  if (SharedParallel().requestBlock == nullptr) {
    ReportTovrelMessage(kMsgNotEnoughMemory, kTovrelModuleCode);
    return false;
  }
  // An object that holds its port already does not open it again.
  const bool heldAlready = port.isOpen();
  if (!heldAlready) port = platform::driver::ParallelPort::open(portName);
  // An object that already holds a port gets the same message as a port that would not open, and
  // its existing port is left alone.
  if (heldAlready || !port.isOpen()) {
    ReportTovrelMessage(kMsgOpenLptFail, kCommModuleCode, static_cast<int>(portNumber));
    return false;
  }
  CommLibraryState& state = LibraryState();
  state.lastInQueueSize = inQueueSize;
  state.lastOutQueueSize = outQueueSize;
  return true;
}

// Returns 1 when the port was closed, and 0 when the channel was not open or the close failed.
std::int32_t CParallelIceComm::Close() {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) return 0;
  // Must precede port.close(), since Terminate does nothing on a channel that is not open. Its
  // result is ignored, so a failed terminate does not stop the close.
  Terminate();
  const bool closed = port.close();
  CParallelIceComm* self = this;
  // Clears the slot only if it still names this object, so an entry made by another object for the
  // same port survives. The exchange needs a local variable because it overwrites the expected
  // value on a mismatch.
  SharedParallel().parallelChannels[channelNumber].compare_exchange_strong(self, nullptr);
  if (!closed) {
    ReportTovrelMessage(kMsgCloseLptFail, kCommModuleCode, static_cast<int>(PortNumber()));
    return 0;
  }
  CommLibraryState& state = LibraryState();
  state.lastInQueueSize = 0;
  state.lastOutQueueSize = 0;
  // The other open channels still use the driver.
  ParallelShared& shared = SharedParallel();
  // With two channels open the first close takes the count from 2 to 1 and keeps the driver; the
  // second reaches 0 and closes it.
  if (shared.driverUsers > 0 && --shared.driverUsers == 0) CloseParallelDriver();
  return 1;
}

// Accepts null so that callers can pass on BeginRequest's result; a missing block counts as a
// failed send.
bool CParallelIceComm::Send(std::uint32_t api, ParallelRequest* block) {
  return block != nullptr && SendParallelRequest(api, *block).ok;
}

std::int32_t CParallelIceComm::Terminate() {
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) block->Tag = kPlainTransferTag;
  if (Send(kApiTerminate, block)) return 1;
  ReportOwnMessage(kMsgTerminateError);
  return 0;
}

std::int32_t CParallelIceComm::Polled(const PolledTransfer& transfer, void* buffer,
                                      std::uint32_t length, std::uint32_t param,
                                      MISCCallback callback, std::uint32_t tag,
                                      std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) {
    block->Length = length;
    block->Remain = transfer.remainIsLength ? length : 0;
    block->Param = param;
    block->Buffer = buffer;
    block->Callback = callback;
    block->Tag = static_cast<std::uint16_t>(tag);
    block->Interval = intervalMs;
    block->Timeout = timeoutMs;
  }
  if (Send(transfer.api, block)) return 1;
  ReportOwnMessage(transfer.failureMessage);
  return 0;
}

std::int32_t CParallelIceComm::PollRead(void* buffer, std::uint32_t length, std::uint32_t param,
                                        MISCCallback callback, std::uint32_t tag,
                                        std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  return Polled({kApiPollRead, kMsgReadError, false}, buffer, length, param, callback, tag,
                intervalMs, timeoutMs);
}

std::int32_t CParallelIceComm::PollWrite(void* buffer, std::uint32_t length, std::uint32_t param,
                                         MISCCallback callback, std::uint32_t tag,
                                         std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  return Polled({kApiPollWrite, kMsgWriteError, true}, buffer, length, param, callback, tag,
                intervalMs, timeoutMs);
}

// Length comes before the buffer here, as in the export, while Polled takes the buffer first.
std::int32_t CParallelIceComm::NextRead(std::uint32_t length, void* buffer, std::uint32_t param,
                                        MISCCallback callback, std::uint32_t tag,
                                        std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  return Polled({kApiNextRead, kMsgReadError, true}, buffer, length, param, callback, tag,
                intervalMs, timeoutMs);
}

std::int32_t CParallelIceComm::NextWrite(std::uint32_t length, void* buffer, std::uint32_t param,
                                         MISCCallback callback, std::uint32_t tag,
                                         std::uint32_t intervalMs, std::uint32_t timeoutMs) {
  return Polled({kApiNextWrite, kMsgWriteError, true}, buffer, length, param, callback, tag,
                intervalMs, timeoutMs);
}

std::uint32_t CParallelIceComm::Read(void* buffer, std::uint32_t length) {
  CommLibraryState& state = LibraryState();
  state.pendingError = 0;
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) {
    block->Length = length;
    block->Buffer = buffer;
    block->Tag = kPlainTransferTag;
  }
  if (!Send(kApiRead, block)) state.pendingError = kMsgReadError;
  const std::uint32_t done = block != nullptr ? block->Done : 0;
  const std::uint32_t remain = block != nullptr ? block->Remain : 0;
  if (LogEnabled()) {
    WriteCommLog("BufferSize = %d, Read = %d, Remain = %d\n", static_cast<int>(length),
                 static_cast<int>(done), static_cast<int>(remain));
  }
  if (state.pendingError != 0) ReportOwnMessage(state.pendingError.load());
  return done;
}

std::uint32_t CParallelIceComm::Write(const void* buffer, std::uint32_t length,
                                      std::uint32_t option) {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) {
    block->Length = length;
    block->Remain = length;
    // The driver only reads from the buffer of a write.
    block->Buffer = const_cast<void*>(buffer);
    block->Tag = kPlainTransferTag;
    block->Option = static_cast<std::uint16_t>(option);
  }
  const bool sent = Send(kApiWrite, block);
  const std::uint32_t done = block != nullptr ? block->Done : 0;
  if (!sent || done != length) ReportOwnMessage(kMsgWriteError);
  return done;
}

std::uint32_t CParallelIceComm::ReadHardwareId(void* buffer, std::uint32_t length) {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) {
    block->Length = length;
    block->Buffer = buffer;
    block->Tag = kPlainTransferTag;
  }
  if (!Send(kApiReadHardwareId, block)) ReportOwnMessage(kMsgWriteError);
  return block != nullptr ? block->Done : 0;
}

// Returns 1 without calling the driver when the channel is not open, whereas the transfer calls
// return 0 then. An accepted range is 1 to 4.
std::int32_t CParallelIceComm::SetRecRange(std::uint32_t range) {
  if (IsOpen() == 0) return 1;
  // The cut to 16 bits comes before the check, so the value tested is the one sent.
  const auto range16 = static_cast<std::uint16_t>(range);
  if (!ParallelDriverOpen() || range16 == 0 || range16 > kMaxReceiveRange) return 0;
  const ParallelRangeInput input{PortNumber(), range16};
  ParallelReply reply{};
  const bool called = CallParallelDriver(kApiSetReceiveRange, &input, sizeof input, reply);
  // Both parts are needed: the call can go through while the driver answers with a nonzero Status.
  return called && reply.Status == 0 ? 1 : 0;
}

// Both time-outs must be nonzero. A non-null reply must have room for a whole ParallelReply; it is
// filled even when the driver call fails, but stays untouched on the early returns.
std::int32_t CParallelIceComm::SetCommTimeOut(std::uint32_t firstTimeout,
                                              std::uint32_t secondTimeout, void* reply) {
  if (IsOpen() == 0) return 1;
  if (!ParallelDriverOpen() || firstTimeout == 0 || secondTimeout == 0) return 0;
  const ParallelTimeoutInput input{PortNumber(), firstTimeout, secondTimeout};
  ParallelReply answer{};
  const bool called = CallParallelDriver(kApiSetTimeouts, &input, sizeof input, answer);
  if (reply != nullptr) std::memcpy(reply, &answer, sizeof answer);
  return called && answer.Status == 0 ? 1 : 0;
}

std::int32_t CParallelIceComm::SetCallback(MISCCallback routine) {
  // On the NT family the driver calls our dispatch routine, which fetches
  // the event record that names the caller's routine.
  MISCCallback registered = routine;
  if (IsNtFamily()) {
    registered =
        routine != nullptr ? reinterpret_cast<MISCCallback>(&ParallelCallbackDispatch) : nullptr;
  }
  if (IsOpen() == 0) return 0;
  const RequestBlock request(PortNumber());
  ParallelRequest* block = request.get();
  if (block != nullptr) block->Callback = registered;
  return Send(kApiRegisterCallback, block) ? 1 : 0;
}

// The handle belongs to the shared driver, not to this port, so open parallel channels all give
// the same value.
std::intptr_t CParallelIceComm::GetDevIfWinHandle() { return SharedParallel().driverHandle; }

}  // namespace brevix::comm
