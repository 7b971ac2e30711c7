// The numbers that callers of the serial API pass and receive.
#pragma once

#include <cstdint>

namespace brevix::platform::serial {

inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFF;

// purgeComm flags.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;  // end a started write
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;  // end a started read
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;  // drop the output queue
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;  // drop the input queue

// clearCommError line-error flags.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

// escapeCommFunction codes.
inline constexpr std::uint32_t SETXOFF = 1;
inline constexpr std::uint32_t SETXON = 2;
inline constexpr std::uint32_t SETRTS = 3;
inline constexpr std::uint32_t CLRRTS = 4;
inline constexpr std::uint32_t SETDTR = 5;
inline constexpr std::uint32_t CLRDTR = 6;
inline constexpr std::uint32_t RESETDEV = 7;
inline constexpr std::uint32_t SETBREAK = 8;
inline constexpr std::uint32_t CLRBREAK = 9;

// Event mask bits (setCommMask, waitCommEvent).
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;   // bytes are waiting in the input queue
inline constexpr std::uint32_t EV_RXFLAG = 0x0002;   // accepted, never reported
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;  // the output queue is empty
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;
inline constexpr std::uint32_t EV_PERR = 0x0200;     // accepted, never reported
inline constexpr std::uint32_t EV_RX80FULL = 0x0400; // accepted, never reported
inline constexpr std::uint32_t EV_EVENT1 = 0x0800;   // accepted, never reported
inline constexpr std::uint32_t EV_EVENT2 = 0x1000;   // accepted, never reported
inline constexpr std::uint32_t kEventMaskBits = 0x1FFF;

// DCB field values.
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;

inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;

inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t DTR_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t DTR_CONTROL_HANDSHAKE = 2;

inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_TOGGLE = 3;

}  // namespace brevix::platform::serial
