#include "comm/serial/notify_window.h"

#include <array>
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
struct RequestTable {
  std::mutex mutex;
  std::array<SerialPollRecord, kSerialChannelCount> records{};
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

platform::WindowHandle EnsureNotifyWindow() {
  std::lock_guard lock(CreationMutex());
  CommLibraryState& library = LibraryState();
  platform::WindowHandle window = library.notifyWindow;
  if (platform::isWindow(window)) return window;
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
  request = table.records[index];
  return true;
}

bool PostPollRequest(const SerialPollRecord& request) {
  bool posted = false;
  const platform::WindowHandle window = EnsureNotifyWindow();
  const std::int32_t channel = request.channelNumber;
  if (window != nullptr && IsSerialChannelNumber(channel) && IsOpenSerialChannel(channel)) {
    RequestTable& table = Requests();
    SerialPollRecord& record = table.records[static_cast<std::size_t>(channel)];
    {
      std::lock_guard lock(table.mutex);
      record = request;
    }
    posted = platform::postMessage(window, WM_COMM_POLL_START, 0,
                                   reinterpret_cast<platform::LPARAM>(&record));
  }
  if (!posted) ReportOwnMessage(kMsgComNotifyWindowFail);
  ShowPendingError();
  return posted;
}

void CancelPolledTransfer(std::int32_t channelNumber) {
  const platform::WindowHandle window = LibraryState().notifyWindow;
  if (!platform::isWindow(window)) return;
  platform::sendMessage(window, WM_COMM_POLL_CANCEL,
                        static_cast<platform::WPARAM>(static_cast<std::uint32_t>(channelNumber)),
                        0);
}

}  // namespace brevix::comm
