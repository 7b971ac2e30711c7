// Inside the notification window: the polled transfers in progress and the
// window procedure that advances them. The state lives exactly as long as
// its platform window (the procedure owns it), so destroying the window -
// by MISCDestroyCommWnd, the library's unload or the end of its thread -
// runs the destructor, which ends the transfers it still holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "comm/serial/notify_window.h"
#include "comm/serial/serial_port_table.h"
#include "platform/message_queue.h"
#include "platform/serial/port.h"

namespace brevix::comm {

// Copies the request record that a WM_COMM_POLL_START names and marks it
// taken; false when lParam is not one of the request table's records or
// the record was taken already (a second post of the same record).
bool TakePollRequest(platform::LPARAM address, SerialPollRecord& request);
// The window is done with a request it took: refused, ended or dropped.
void EndPollRequest(std::int32_t channelNumber, std::uint64_t request);

class CommNotifyWindow {
 public:
  CommNotifyWindow();
  ~CommNotifyWindow();
  CommNotifyWindow(const CommNotifyWindow&) = delete;
  CommNotifyWindow& operator=(const CommNotifyWindow&) = delete;

  void Attach(platform::WindowHandle self) { self_ = self; }
  platform::LRESULT Handle(std::uint32_t message, platform::WPARAM wParam,
                           platform::LPARAM lParam);

 private:
  // A callback to make once the port table's lock is released.
  struct Notice {
    MISCCallback callback;
    std::uint16_t tag;
    std::uint32_t code;
    std::uint32_t count;
    std::int32_t remaining;
  };

  platform::LRESULT Start(const SerialPollRecord& request);
  platform::LRESULT Cancel(std::int32_t channelNumber);
  void Tick();

  std::optional<Notice> Advance(std::int32_t channelNumber, platform::serial::Port& port);
  std::optional<Notice> AdvanceRead(std::int32_t channelNumber, platform::serial::Port& port,
                                    std::uint32_t count);
  std::optional<Notice> AdvanceWrite(std::int32_t channelNumber, platform::serial::Port& port);
  // Ends a transfer whose port failed: code 1 with the last count seen.
  Notice Fail(std::int32_t channelNumber, platform::serial::Port& port);
  Notice Finish(std::int32_t channelNumber, std::uint32_t code, std::uint32_t count,
                std::int64_t remaining);
  std::optional<Notice> Progress(std::int32_t channelNumber);
  // Hands the port the next part of a write, at most the last-opened
  // output queue size; false when the port refused it.
  bool SendNextChunk(SerialPollRecord& record, platform::serial::Port& port);
  void Drop(std::int32_t channelNumber, platform::serial::Port& port);
  void Free(std::int32_t channelNumber);
  void ArmTimer();
  static void Call(const Notice& notice);

  SerialPollRecord& Record(std::int32_t channelNumber) {
    return active_[static_cast<std::size_t>(channelNumber)];
  }

  std::array<SerialPollRecord, kSerialChannelCount> active_{};
  std::array<std::uint32_t, kSerialChannelCount> lastCount_{};  // count at the latest tick
  bool timerArmed_ = false;
  platform::WindowHandle self_ = nullptr;
};

}  // namespace brevix::comm
