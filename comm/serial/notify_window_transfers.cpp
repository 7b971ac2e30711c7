#include <algorithm>
#include <exception>

#include "comm/core/library_state.h"
#include "comm/serial/notify_window_state.h"
#include "comm/core/report.h"
#include "comm/serial/serial_port_io.h"
#include "comm/core/string_table.h"

namespace brevix::comm {

namespace serial = platform::serial;

namespace {

constexpr std::uint32_t kPurgeOutput = serial::PURGE_TXABORT | serial::PURGE_TXCLEAR;
constexpr std::uint32_t kPurgeBoth =
    kPurgeOutput | serial::PURGE_RXABORT | serial::PURGE_RXCLEAR;

constexpr std::uint32_t kCodeTimedOut = 1;  // also a short read, and a port that failed
constexpr std::uint32_t kCodeCompleted = 2;
constexpr std::uint32_t kCodeProgress = 3;

// Callers see 32-bit values; a remainder below -2^31 or above 2^31 wraps.
std::int32_t AsRemaining(std::int64_t remaining) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(remaining));
}

}  // namespace

CommNotifyWindow::CommNotifyWindow() {
  for (std::int32_t channel = 0; channel < kSerialChannelCount; ++channel) Free(channel);
}

CommNotifyWindow::~CommNotifyWindow() {
  for (std::int32_t channel = 0; channel < kSerialChannelCount; ++channel) {
    if (Record(channel).IsFree()) continue;
    SerialPortTable::Instance().WithOpenPort(channel, [](serial::Port& port) {
      port.clearCommError(nullptr, nullptr);
      port.clearCommBreak();
      port.setCommMask(0);
      port.purgeComm(kPurgeBoth);
    });
    Free(channel);
  }
  // A window already replaced (or cleared by its destroyer) stays as it is.
  platform::WindowHandle self = self_;
  LibraryState().notifyWindow.compare_exchange_strong(self, nullptr);
}

platform::LRESULT CommNotifyWindow::Handle(std::uint32_t message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
  try {
    switch (message) {
      case WM_COMM_POLL_START: {
        SerialPollRecord request;
        return TakePollRequest(lParam, request) ? Start(request) : 0;
      }
      case WM_COMM_POLL_CANCEL:
        return Cancel(static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam)));
      case platform::WM_TIMER:
        if (wParam == kNotifyTimerId) Tick();
        return 0;
      default:
        return 0;
    }
  } catch (const std::exception&) {
    return 0;  // nothing is thrown into the caller's message loop
  }
}

platform::LRESULT CommNotifyWindow::Start(const SerialPollRecord& request) {
  const std::int32_t channel = request.channelNumber;
  if (request.length < request.target || !IsSerialChannelNumber(channel) ||
      request.callback == nullptr || (request.readMarker < 0 && request.writeMarker < 0)) {
    EndPollRequest(channel, request.request);
    return 0;
  }
  std::optional<Notice> failure;
  const bool taken = SerialPortTable::Instance().WithOpenPort(channel, [&](serial::Port& port) {
    // One transfer per port: a request that overtook a cancel replaces it.
    if (!Record(channel).IsFree()) Drop(channel, port);
    SerialPollRecord& record = Record(channel);
    record = request;
    lastCount_[static_cast<std::size_t>(channel)] = 0;
    if (!record.IsRead() && !SendNextChunk(record, port)) failure = Fail(channel, port);
  });
  if (!taken) {
    EndPollRequest(channel, request.request);
    return 0;
  }
  if (failure) {
    Call(*failure);
    return 0;
  }
  ArmTimer();
  return 1;
}

platform::LRESULT CommNotifyWindow::Cancel(std::int32_t channelNumber) {
  if (!IsSerialChannelNumber(channelNumber) || Record(channelNumber).IsFree()) return 0;
  SerialPortTable::Instance().WithOpenPort(channelNumber,
                                           [&](serial::Port& port) { Drop(channelNumber, port); });
  return 0;
}

void CommNotifyWindow::Tick() {
  if (timerArmed_) {
    platform::killTimer(self_, kNotifyTimerId);
    timerArmed_ = false;
  }
  bool anyActive = false;
  for (std::int32_t channel = 0; channel < kSerialChannelCount; ++channel) {
    if (Record(channel).IsFree()) continue;
    std::optional<Notice> notice;
    const bool open = SerialPortTable::Instance().WithOpenPort(channel, [&](serial::Port& port) {
      anyActive = true;
      notice = Advance(channel, port);
    });
    if (!open) {
      Free(channel);  // its port went away: nobody to tell
      continue;
    }
    if (!notice) continue;
    Call(*notice);
    // A callback may have destroyed the window; its transfers end with it.
    if (!platform::isWindow(self_)) return;
  }
  if (anyActive) ArmTimer();
}

std::optional<CommNotifyWindow::Notice> CommNotifyWindow::Advance(std::int32_t channelNumber,
                                                                  serial::Port& port) {
  SerialPollRecord& record = Record(channelNumber);
  serial::COMSTAT status{};
  if (!ClearErrorsIntoPending(port, &status)) return Fail(channelNumber, port);
  const std::uint32_t count = record.IsRead()
                                  ? status.cbInQue
                                  : record.queued - std::min(record.queued, status.cbOutQue);
  const std::int64_t remaining = std::int64_t{record.target} - count;
  lastCount_[static_cast<std::size_t>(channelNumber)] = count;

  ++record.ticks;
  if (record.ticks >= record.tickLimit) {
    if (record.IsRead()) {
      if (count > 0) ReadPort(port, record.buffer, std::min(count, record.length));
    } else {
      port.purgeComm(kPurgeOutput);
    }
    return Finish(channelNumber, kCodeTimedOut, count, remaining);
  }
  return record.IsRead() ? AdvanceRead(channelNumber, port, count)
                         : AdvanceWrite(channelNumber, port);
}

std::optional<CommNotifyWindow::Notice> CommNotifyWindow::AdvanceRead(
    std::int32_t channelNumber, serial::Port& port, std::uint32_t count) {
  SerialPollRecord& record = Record(channelNumber);
  const std::int64_t remaining = std::int64_t{record.target} - count;
  if (remaining > 0) return Progress(channelNumber);
  const std::uint32_t read = ReadPort(port, record.buffer, std::min(count, record.length)).count;
  if (read == count) return Finish(channelNumber, kCodeCompleted, count, remaining);
  return Finish(channelNumber, kCodeTimedOut, read, std::int64_t{count} - read);
}

std::optional<CommNotifyWindow::Notice> CommNotifyWindow::AdvanceWrite(
    std::int32_t channelNumber, serial::Port& port) {
  SerialPollRecord& record = Record(channelNumber);
  serial::COMSTAT status{};
  if (!ClearErrorsIntoPending(port, &status)) return Fail(channelNumber, port);
  if (status.cbOutQue != 0) return Progress(channelNumber);  // the last part still drains
  if (record.queued >= record.target) {
    const std::uint32_t queued = record.queued;
    // Nothing is left to drop: the last part may still be on its way (a
    // pseudo-terminal reports its queue empty at once) and must arrive.
    port.purgeComm(serial::PURGE_TXABORT);
    return Finish(channelNumber, kCodeCompleted, queued, 0);
  }
  if (!SendNextChunk(record, port)) return Fail(channelNumber, port);
  return Progress(channelNumber);
}

CommNotifyWindow::Notice CommNotifyWindow::Fail(std::int32_t channelNumber,
                                                serial::Port& port) {
  const SerialPollRecord& record = Record(channelNumber);
  if (record.IsRead()) {
    ReportOwnMessage(kMsgReadError);
  } else {
    port.purgeComm(kPurgeOutput);
    ReportOwnMessage(kMsgWriteError);
  }
  const std::uint32_t count = lastCount_[static_cast<std::size_t>(channelNumber)];
  return Finish(channelNumber, kCodeTimedOut, count, std::int64_t{record.target} - count);
}

CommNotifyWindow::Notice CommNotifyWindow::Finish(std::int32_t channelNumber, std::uint32_t code,
                                                  std::uint32_t count, std::int64_t remaining) {
  const SerialPollRecord& record = Record(channelNumber);
  const Notice notice{record.callback, record.tag, code, count, AsRemaining(remaining)};
  Free(channelNumber);
  return notice;
}

std::optional<CommNotifyWindow::Notice> CommNotifyWindow::Progress(std::int32_t channelNumber) {
  const SerialPollRecord& record = Record(channelNumber);
  return Notice{record.callback, record.tag, kCodeProgress, record.queued, 0};
}

bool CommNotifyWindow::SendNextChunk(SerialPollRecord& record, serial::Port& port) {
  const std::uint32_t chunk =
      std::min(record.target - record.queued, LibraryState().lastOutQueueSize.load());
  if (chunk == 0) return true;  // nothing may be queued: only the tick limit ends it
  const serial::Transfer started =
      port.startWrite(static_cast<const std::uint8_t*>(record.buffer) + record.queued, chunk);
  if (started.status != serial::Status::ok && started.status != serial::Status::pending) {
    return false;
  }
  record.queued += chunk;
  return true;
}

void CommNotifyWindow::Drop(std::int32_t channelNumber, serial::Port& port) {
  if (!Record(channelNumber).IsRead()) port.purgeComm(kPurgeOutput);
  Free(channelNumber);
}

void CommNotifyWindow::Free(std::int32_t channelNumber) {
  SerialPollRecord& record = Record(channelNumber);
  if (!record.IsFree()) EndPollRequest(channelNumber, record.request);
  record = SerialPollRecord{};
  lastCount_[static_cast<std::size_t>(channelNumber)] = 0;
}

void CommNotifyWindow::ArmTimer() {
  if (timerArmed_) return;
  timerArmed_ = platform::setTimer(self_, kNotifyTimerId, LibraryState().pollPeriod);
}

void CommNotifyWindow::Call(const Notice& notice) {
  reinterpret_cast<MISCSerialPollCallback>(notice.callback)(notice.tag, notice.code,
                                                            notice.count, notice.remaining);
}

}  // namespace brevix::comm
