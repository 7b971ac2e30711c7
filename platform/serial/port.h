// A serial port opened without sharing, with the communications calls its
// users know: line settings, time-outs, queues, purges, errors, escape
// functions, event masks and overlapped transfers with bounded waits.
//
// Every method may be called from any thread at the same time as any other,
// except the destructor: the owner destroys the port only once no other
// thread can still call it (close() may be called concurrently; it ends the
// waits in progress first).
//
// Transfers are overlapped: startRead/startWrite return at once, finished
// (ok) or pending. A pending transfer moves data whenever the port is
// touched — while its result is awaited, and by clearCommError, waitCommEvent
// and the next start — and the kernel queues hold the data in between. Its
// result is asked for with transferResult (waitMs 0 asks without waiting).
// It ends when its COMMTIMEOUTS say so, by cancelIo or an abort purge (from
// any thread, waking a thread that waits on it), when the device goes away
// (disconnected, never a hang), or by close(). The buffer must stay valid
// until the transfer has ended. At most one read and one write run at a
// time. Time-outs run on the monotonic clock (CLOCK_MONOTONIC), not on the
// process tick clock: the data moves in real time.
//
// Read time-outs, with n the bytes asked for:
//  - interval MAXDWORD, both totals 0: returns at once with what has arrived
//    (possibly nothing);
//  - interval MAXDWORD, multiplier MAXDWORD, 0 < constant < MAXDWORD: returns
//    as soon as any byte is there, or with nothing after the constant;
//  - otherwise, ends with what has arrived once constant + multiplier x n ms
//    have passed (no total time-out when both are 0), or once more than
//    interval ms pass between two bytes (not 0, not MAXDWORD; counted from
//    the first byte); else when all n bytes are in.
// A write ends when the kernel has taken every byte, or with fewer (status
// ok, a short count) once constant + multiplier x n ms have passed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial/constants.h"
#include "platform/serial/records.h"
#include "platform/serial/status.h"

namespace brevix::platform::serial {

struct PortState;
class Port;

struct OpenResult {
  std::unique_ptr<Port> port;  // null unless status is ok
  Status status = Status::failed;
  std::string path;  // the device the name resolved to (empty for a refused name)
};

enum class Direction { read, write };

// Whether the device at `path` could be opened as a Port now: ok, or why
// not (busy while another opener holds it). Changes nothing on the line: no
// setting, no mode; the device is opened and closed again.
Status probe(const std::string& path);

class Port {
 public:
  // Opens the port `name` ("COMn", see port_names.h) for reading and writing
  // without sharing: O_NONBLOCK | O_NOCTTY | O_CLOEXEC, an exclusive flock
  // (a second open of the same device fails with busy) and TIOCEXCL, then
  // raw mode. Time-outs start all 0, queue sizes 0, event mask 0. close()
  // puts back the terminal settings found here.
  static OpenResult open(std::string_view name);

  ~Port();  // closes
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Ends every transfer and wait (cancelled / closed), then releases the
  // device. Later calls answer closed. Safe to call twice.
  void close();
  bool isOpen() const;
  int handle() const;  // the file descriptor, -1 once closed
  const std::string& devicePath() const;

  // Line settings. setCommState refuses a field out of range or a baud rate
  // Linux lacks and then changes nothing; modem lines the device lacks (a
  // pty has none) are left alone. See line_settings.h for what Linux keeps.
  Status getCommState(DCB& dcb);
  Status setCommState(const DCB& dcb);
  // The rate getCommState last set or found, without asking the device;
  // 0 once closed.
  std::uint32_t baudRate() const;

  // Remembers the queue sizes a caller asked for; the kernel's queues keep
  // their own size.
  Status setupComm(std::uint32_t inQueueSize, std::uint32_t outQueueSize);
  std::uint32_t inQueueSize() const;
  std::uint32_t outQueueSize() const;

  Status getCommTimeouts(COMMTIMEOUTS& timeouts);
  // Applies to transfers started afterwards. MAXDWORD for all three read
  // values is refused.
  Status setCommTimeouts(const COMMTIMEOUTS& timeouts);

  // PURGE_* flags; other bits are refused.
  Status purgeComm(std::uint32_t flags);
  // Line errors (CE_*) since the last call, from the driver's error counters
  // (0 where the driver keeps none, as on a pty), and the queue counts.
  // Either pointer may be null.
  Status clearCommError(std::uint32_t* errors, COMSTAT* status);
  // The line errors alone, as clearCommError gives them, without asking the
  // device for its queues (nor so whether it is still there).
  Status clearLineErrors(std::uint32_t& errors);
  Status setCommBreak();
  Status clearCommBreak();
  // SETXOFF / SETXON act as if XOFF / XON came in (output stops / resumes);
  // SETRTS ... CLRDTR set modem lines (unsupported on a device without
  // them); SETBREAK / CLRBREAK; RESETDEV is unsupported; other codes invalid.
  Status escapeCommFunction(std::uint32_t function);
  // Sends one byte ahead of a started write's rest; busy when the kernel
  // cannot take it now.
  Status transmitCommChar(char c);

  // EV_* bits; others are refused. Changing the mask ends a waitCommEvent in
  // progress with no events.
  Status setCommMask(std::uint32_t mask);
  Status getCommMask(std::uint32_t& mask);
  // Waits up to `waitMs` for an event of the mask and reports which are
  // there: EV_RXCHAR while bytes wait, EV_TXEMPTY while nothing is queued
  // for output, EV_CTS/DSR/RLSD/RING when the line changed since the wait
  // began, EV_BREAK/EV_ERR when the driver counted one since then. Mask 0 is
  // invalid; one wait per port at a time (else busy). timedOut when nothing
  // came.
  Status waitCommEvent(std::uint32_t& events, std::uint32_t waitMs);

  // Overlapped transfers (see above). A start returns {ok, count} when the
  // transfer ended at once, {pending, bytes so far} when it goes on, busy
  // while one of its kind runs. transferResult gives {incomplete, bytes so
  // far} while it runs after waiting up to `waitMs`, else its final status
  // and count (again on every later call, until the next start);
  // invalidArgument when none was started.
  Transfer startRead(void* buffer, std::uint32_t size);
  Transfer startWrite(const void* buffer, std::uint32_t size);
  // The same with time-outs of this transfer's own, the port's left as
  // they are (as if set, started and put back, but in one step that no
  // other thread's transfer can see).
  Transfer startRead(void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts);
  Transfer startWrite(const void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts);
  Transfer transferResult(Direction direction, std::uint32_t waitMs);
  // The time-outs the running transfer of `direction` goes by;
  // invalidArgument when none runs.
  Status runningTimeouts(Direction direction, COMMTIMEOUTS& timeouts);
  // Ends the running read and write (cancelled) and a waitCommEvent.
  Status cancelIo();

  // Blocking forms: start, wait up to `maxWaitMs`, and when the transfer
  // still runs then, end it and report {timedOut, bytes moved}. The
  // COMMTIMEOUTS normally end it first.
  Transfer read(void* buffer, std::uint32_t size, std::uint32_t maxWaitMs);
  Transfer write(const void* buffer, std::uint32_t size, std::uint32_t maxWaitMs);
  // With the transfer's own time-outs, as startRead / startWrite take them.
  Transfer read(void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts,
                std::uint32_t maxWaitMs);
  Transfer write(const void* buffer, std::uint32_t size, const COMMTIMEOUTS& timeouts,
                 std::uint32_t maxWaitMs);

 private:
  explicit Port(std::unique_ptr<PortState> state);
  Transfer finishBlocking(Direction direction, Transfer started, std::uint32_t maxWaitMs);
  Transfer startRead(void* buffer, std::uint32_t size, const std::optional<COMMTIMEOUTS>& own);
  Transfer startWrite(const void* buffer, std::uint32_t size,
                      const std::optional<COMMTIMEOUTS>& own);

  std::unique_ptr<PortState> state_;
};

}  // namespace brevix::platform::serial
