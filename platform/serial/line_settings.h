// DCB <-> termios. Linux keeps less than a DCB says, so a port remembers the
// last DCB it was given (its shadow) and reports from it the fields termios
// cannot hold. What Linux does differently:
//  - 1.5 stop bits are sent as 2 (CSTOPB); the DCB still reads back 1.5.
//  - fOutxCtsFlow and RTS handshake are one switch (CRTSCTS): either turns
//    hardware flow on in both directions.
//  - DSR flow and sensitivity, DTR handshake, RTS toggle, fErrorChar, fNull,
//    fAbortOnError, the XON/XOFF limits and the error, EOF and event chars
//    have no effect; they are kept and read back. DTR handshake and RTS
//    toggle hold the line on.
//  - Baud rates are those with a Bxxx constant (50 to 4000000); others fail.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "platform/serial/records.h"
#include "platform/serial/status.h"

namespace brevix::platform::serial {

std::optional<speed_t> speedForBaud(std::uint32_t baud);
std::optional<std::uint32_t> baudForSpeed(speed_t speed);

// Raw mode: no line editing, echo, signals or translations; the receiver on,
// modem status ignored; reads never wait in the driver (VMIN 0, VTIME 0).
void makeRaw(termios& tio);

// Writes the line settings of `dcb` into `tio`. A field outside its range or
// a baud rate Linux lacks fails and leaves `tio` untouched.
Status applyDcb(const DCB& dcb, termios& tio);

// The DCB that `tio` describes, completed from `shadow`.
DCB describeLine(const termios& tio, const DCB& shadow);

}  // namespace brevix::platform::serial
