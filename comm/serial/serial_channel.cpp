/*
 * Opens and closes a COM port and runs its blocking and polled transfers. A successful Open stores
 * the port and then enters the channel in SerialPortTable, where the notification window looks it
 * up; Close stops the traffic, closes the port and takes the entry out before the port object is
 * freed. Read and Write do their transfer within the call, one per direction, while PollRead and
 * PollWrite only fill in a request and post it. A transfer that passes its checks first cancels
 * the channel's polled one.
 */
#include "comm/serial/serial_channel.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/core/library_state.h"
#include "comm/serial/notify_window.h"
#include "comm/core/report.h"
#include "comm/serial/serial_port_io.h"
#include "comm/serial/serial_port_table.h"
#include "comm/core/string_table.h"
#include "msg/tovrel.h"

namespace brevix::comm {

namespace serial = platform::serial;

namespace {

constexpr std::size_t kMinNameLength = 4;  // "COM" and a digit
constexpr std::size_t kPrefixLength = 3;
constexpr int kMaxPortNumber = 256;
constexpr std::uint32_t kOpenWriteMultiplierMs = 5000;
constexpr std::uint32_t kOpenWriteConstantMs = 100;

constexpr std::uint32_t kPurgeInput = serial::PURGE_RXABORT | serial::PURGE_RXCLEAR;
constexpr std::uint32_t kPurgeOutput = serial::PURGE_TXABORT | serial::PURGE_TXCLEAR;

std::string ComPrefix() {
  char prefix[TOVREL_STRING_BUFFER] = {};
  TOVRELLoadString(nullptr, TOVREL_STR_COM, prefix);
  return prefix;
}

bool HasPrefix(const char* name, const std::string& prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // toupper is undefined for negative values, so a char above 127 has to go through unsigned
    // char. A name shorter than the prefix stops the loop at its terminator.
    const auto a = static_cast<unsigned char>(name[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (a == '\0' || std::toupper(a) != std::toupper(b)) return false;
  }
  return true;
}

// The decimal number from the fourth character on, as atoi reads it, held
// inside int range.
int PortNumberOf(const char* name) {
  // Parsing stops at the first non-digit: "COM12" gives 12, and "COMx" gives 0, which Open
  // refuses. Where long is wider than int, the clamp keeps a huge number out of the valid range; a
  // plain cast would typically turn 4294967297 into 1.
  const long number = std::strtol(name + kPrefixLength, nullptr, 10);
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

// Holds a direction's flag for one transfer; `taken` is false when another
// transfer of that direction holds it.
class DirectionClaim {
 public:
  // The exchange tests and sets the flag in one step, so of two threads arriving together just one
  // sees the old false and gets the claim.
  explicit DirectionClaim(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
  ~DirectionClaim() {
    // A refused claim must leave the flag set, since it belongs to the transfer still running.
    if (taken_) flag_ = false;
  }
  DirectionClaim(const DirectionClaim&) = delete;
  DirectionClaim& operator=(const DirectionClaim&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  const bool taken_;
};

serial::COMMTIMEOUTS OpenTimeouts() {
  // By the Win32 rules, the two MAXDWORD values make a read return what is already queued, or wait
  // up to a nonzero pollPeriod for a first byte. A write of 10 bytes may take 10 x 5000 + 100 =
  // 50100 ms. ReadPort and WritePort pass time-outs of their own instead.
  return {serial::MAXDWORD, serial::MAXDWORD, LibraryState().pollPeriod, kOpenWriteMultiplierMs,
          kOpenWriteConstantMs};
}

}  // namespace

CSerialIceComm::~CSerialIceComm() {
  if (IsOpen() != 0) Close();
}

std::int32_t CSerialIceComm::Open(const char* name, std::uint32_t inQueueSize,
                                  std::uint32_t outQueueSize) {
  CommLibraryState& state = LibraryState();
  state.pendingError = 0;
  // A null or too short name fails without a message. The length check also keeps PortNumberOf
  // from starting past the end of the string.
  if (name == nullptr || std::strlen(name) < kMinNameLength) return -1;
  const int number = PortNumberOf(name);
  if (number < 1 || number > kMaxPortNumber || !HasPrefix(name, ComPrefix())) {
    ReportTovrelMessage(kMsgOpenComFail, kTovrelModuleCode, number);
    return -1;
  }
  serial::OpenResult opened = serial::Port::open(name);
  if (opened.status != serial::Status::ok) {
    ReportTovrelMessage(kMsgOpenComFail, kTovrelModuleCode, number);
    return -1;
  }
  opened.port->setCommTimeouts(OpenTimeouts());
  if (opened.port->setupComm(inQueueSize, outQueueSize) != serial::Status::ok) {
    ReportOwnMessage(kMsgComSetupFail, number);
    opened.port->close();
    return -1;
  }
  // The member is set only once the queues are set up, so the failure returns above leave port_
  // and the channel number as they were.
  port_ = std::move(opened.port);
  state.lastInQueueSize = inQueueSize;
  state.lastOutQueueSize = outQueueSize;
  channelNumber = number - 1;
  // Entered last, because the table's users call IsOpen and SerialPort on the channel as soon as
  // they find it.
  SerialPortTable::Instance().Enter(channelNumber, this);
  return channelNumber;
}

std::int32_t CSerialIceComm::Close() {
  CommLibraryState& state = LibraryState();
  state.pendingError = 0;
  if (IsOpen() == 0) return 0;
  // Must come before the port closes: on a closed port Terminate only reports a message and
  // returns, leaving the polled transfer uncancelled.
  Terminate();
  port_->close();
  // Out of the window's reach before the port object goes.
  SerialPortTable::Instance().Remove(channelNumber, this);
  port_.reset();
  state.lastInQueueSize = 0;
  state.lastOutQueueSize = 0;
  return 1;
}

std::int32_t CSerialIceComm::IsOpen() { return port_ != nullptr && port_->isOpen() ? 1 : 0; }

std::int32_t CSerialIceComm::Terminate() {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) {
    ReportTovrelMessage(kMsgInvalidLptPort, kCommModuleCode);
    return 0;
  }
  port_->clearCommError(nullptr, nullptr);
  port_->clearCommBreak();
  port_->setCommMask(0);
  port_->purgeComm(kPurgeOutput);
  port_->purgeComm(kPurgeInput);
  CancelPolledTransfer(channelNumber);
  return 1;
}

void CSerialIceComm::CancelPendingCalls() {
  // The flag turns away blocking calls that come later and ends a WaitComm at its next pass;
  // cancelIo is for transfers already in the port.
  cancelled_ = true;
  if (port_ != nullptr) port_->cancelIo();
}

void CSerialIceComm::ResumeCalls() { cancelled_ = false; }

std::intptr_t CSerialIceComm::GetHandle() { return port_ != nullptr ? port_->handle() : -1; }

std::intptr_t CSerialIceComm::GetDevIfWinHandle() { return GetHandle(); }

// The range is ignored; the result only tells whether the port is open.
std::int32_t CSerialIceComm::SetRecRange(std::uint32_t) { return IsOpen(); }

std::uint32_t CSerialIceComm::Read(void* buffer, std::uint32_t length) {
  if (IsOpen() == 0) {
    ReportTovrelMessage(kMsgInvalidLptPort, kCommModuleCode, channelNumber);
    return 0;
  }
  const DirectionClaim claim(reading_);
  if (!claim.taken() || cancelled_) {
    ReportOwnMessage(kMsgReadError);
    return 0;
  }
  // Cancelled only after the claim is won, so a refused read leaves a polled transfer running.
  CancelPolledTransfer(channelNumber);
  const PortTransfer read = ReadPort(*port_, buffer, length);
  // A short read is normal; a port that failed is not.
  if (read.broken) ReportOwnMessage(kMsgReadError);
  return read.count;
}

std::uint32_t CSerialIceComm::Write(const void* buffer, std::uint32_t length, std::uint32_t) {
  if (IsOpen() == 0) {
    ReportTovrelMessage(kMsgInvalidLptPort, kCommModuleCode, channelNumber);
    return 0;
  }
  const DirectionClaim claim(writing_);
  if (!claim.taken() || cancelled_) {
    ReportOwnMessage(kMsgWriteError);
    return 0;
  }
  CancelPolledTransfer(channelNumber);
  const PortTransfer written = WritePort(*port_, buffer, length);
  // Stricter than Read: a time-out is reported too, because WritePort counts 0 for a transfer that
  // did not end with ok.
  if (written.count != length) ReportOwnMessage(kMsgWriteError);
  return written.count;
}

std::int32_t CSerialIceComm::PollRead(void* buffer, std::uint32_t length, std::uint32_t target,
                                      MISCCallback callback, std::uint32_t tag,
                                      std::uint32_t marker, std::uint32_t tickLimit) {
  return StartPoll(PollKind::read, buffer, length, target, callback, tag, marker, tickLimit);
}

std::int32_t CSerialIceComm::PollWrite(void* buffer, std::uint32_t length, std::uint32_t target,
                                       MISCCallback callback, std::uint32_t tag,
                                       std::uint32_t marker, std::uint32_t tickLimit) {
  return StartPoll(PollKind::write, buffer, length, target, callback, tag, marker, tickLimit);
}

std::int32_t CSerialIceComm::StartPoll(PollKind kind, void* buffer, std::uint32_t length,
                                       std::uint32_t target, MISCCallback callback,
                                       std::uint32_t tag, std::uint32_t marker,
                                       std::uint32_t tickLimit) {
  LibraryState().pendingError = 0;
  if (IsOpen() == 0) {
    ReportTovrelMessage(kMsgInvalidLptPort, kCommModuleCode);
    return 0;
  }
  CancelPolledTransfer(channelNumber);
  // Replaces the zero stored in pendingError above with the line errors found now, if the port
  // answers.
  ClearErrorsIntoPending(*port_);
  const bool read = kind == PollKind::read;
  if (read) {
    port_->setCommMask(0);
    port_->clearCommBreak();
  } else {
    port_->clearCommBreak();
    port_->setCommMask(0);
    // Ends a started write only; earlier writes' bytes still go out.
    port_->purgeComm(serial::PURGE_TXABORT);
  }
  SerialPollRecord request;
  request.channelNumber = channelNumber;
  request.buffer = buffer;
  request.length = length;
  // A write cannot send more than the buffer holds: length 10 with target 50 becomes 10. A read
  // keeps its target as given.
  request.target = read ? target : std::min(target, length);
  request.queued = 0;
  request.callback = callback;
  // The direction is told by which marker is not -1. A marker of 0x80000000 or more would turn
  // negative in the cast, hence the caller's rule against negative markers.
  request.readMarker = read ? static_cast<std::int32_t>(marker) : -1;
  request.writeMarker = read ? -1 : static_cast<std::int32_t>(marker);
  // Only the low 16 bits of the tag are kept: 0x12345 becomes 0x2345.
  request.tag = static_cast<std::uint16_t>(tag);
  request.tickLimit = tickLimit;
  request.ticks = 0;
  // Success means only that the request was posted, not that a byte has moved, so the caller's
  // buffer is still needed after the return.
  if (!PostPollRequest(request)) {
    ReportOwnMessage(read ? kMsgReadError : kMsgWriteError);
    return 0;
  }
  return 1;
}

}  // namespace brevix::comm
