#include "comm/serial/notify_window.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "comm/core/library_state.h"
#include "comm/serial/notify_window_state.h"
#include "comm/core/report.h"
#include "comm/serial/serial_port_table.h"
#include "comm/core/string_table.h"

namespace brevix::comm {

namespace {

// One record per channel, written by the requester just before it posts.
// Per channel, too, the number of the latest request posted and of the
// latest one the window ended: while they differ the window may hold a
// transfer of the channel, and only then does a cancel need to be sent.
struct RequestTable {
  std::mutex mutex;
  std::array<SerialPollRecord, kSerialChannelCount> records{};
  std::array<std::atomic<std::uint64_t>, kSerialChannelCount> posted{};
  std::array<std::atomic<std::uint64_t>, kSerialChannelCount> ended{};
};

// Never destroyed: a request may still be taken while the process exits.
RequestTable& Requests() {
  static RequestTable* table = new RequestTable;
  return *table;
}

// Keeps two first requesters from creating a window each.
std::mutex& CreationMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

platform::WindowHandle CreateNotifyWindow() {
  auto state = std::make_shared<CommNotifyWindow>();
  platform::WindowHandle window = platform::createWindow(
      [state](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
              platform::LPARAM lParam) { return state->Handle(message, wParam, lParam); });
  if (window != nullptr) state->Attach(window);
  return window;
}

// Requests whose start was lost with a destroyed window are over.
void EndAllPollRequests() {
  RequestTable& table = Requests();
  for (std::size_t channel = 0; channel < table.posted.size(); ++channel) {
    EndPollRequest(static_cast<std::int32_t>(channel), table.posted[channel].load());
  }
}

platform::WindowHandle EnsureNotifyWindow() {
  std::lock_guard lock(CreationMutex());
  CommLibraryState& library = LibraryState();
  platform::WindowHandle window = library.notifyWindow;
  if (platform::isWindow(window)) return window;
  EndAllPollRequests();
  window = CreateNotifyWindow();
  library.notifyWindow = window;
  return window;
}

bool IsOpenSerialChannel(std::int32_t channelNumber) {
  return SerialPortTable::Instance().WithOpenPort(channelNumber, [](platform::serial::Port&) {});
}

}  // namespace

bool TakePollRequest(platform::LPARAM address, SerialPollRecord& request) {
  RequestTable& table = Requests();
  const auto first = reinterpret_cast<std::uintptr_t>(table.records.data());
  const auto at = static_cast<std::uintptr_t>(address);
  if (at < first) return false;
  const std::uintptr_t offset = at - first;
  if (offset % sizeof(SerialPollRecord) != 0) return false;
  const std::uintptr_t index = offset / sizeof(SerialPollRecord);
  if (index >= table.records.size()) return false;
  std::lock_guard lock(table.mutex);
  SerialPollRecord& record = table.records[index];
  if (record.IsFree()) return false;
  request = record;
  record.channelNumber = -1;  // taken
  return true;
}

void EndPollRequest(std::int32_t channelNumber, std::uint64_t request) {
  if (!IsSerialChannelNumber(channelNumber)) return;
  std::atomic<std::uint64_t>& ended = Requests().ended[static_cast<std::size_t>(channelNumber)];
  std::uint64_t seen = ended.load();
  while (seen < request && !ended.compare_exchange_weak(seen, request)) {
  }
}

bool PostPollRequest(const SerialPollRecord& request) {
  bool posted = false;
  const platform::WindowHandle window = EnsureNotifyWindow();
  const std::int32_t channel = request.channelNumber;
  if (window != nullptr && IsSerialChannelNumber(channel) && IsOpenSerialChannel(channel)) {
    RequestTable& table = Requests();
    const auto index = static_cast<std::size_t>(channel);
    SerialPollRecord& record = table.records[index];
    std::uint64_t number = 0;
    {
      std::lock_guard lock(table.mutex);
      number = ++table.posted[index];
      record = request;
      record.request = number;
    }
    posted = platform::postMessage(window, WM_COMM_POLL_START, 0,
                                   reinterpret_cast<platform::LPARAM>(&record));
    if (!posted) EndPollRequest(channel, number);
  }
  if (!posted) ReportOwnMessage(kMsgComNotifyWindowFail);
  ShowPendingError();
  return posted;
}

bool MayHoldPolledTransfer(std::int32_t channelNumber) {
  if (!IsSerialChannelNumber(channelNumber)) return false;
  const RequestTable& table = Requests();
  const auto index = static_cast<std::size_t>(channelNumber);
  return table.ended[index].load() != table.posted[index].load();
}

void CancelPolledTransfer(std::int32_t channelNumber) {
  // Another thread's transfer on another port must not wait for the
  // window's owner, who may be busy for long.
  if (!MayHoldPolledTransfer(channelNumber)) return;
  const platform::WindowHandle window = LibraryState().notifyWindow;
  if (!platform::isWindow(window)) return;
  platform::sendMessage(window, WM_COMM_POLL_CANCEL,
                        static_cast<platform::WPARAM>(static_cast<std::uint32_t>(channelNumber)),
                        0);
}

}  // namespace brevix::comm
