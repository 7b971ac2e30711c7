// The records that callers of the serial API fill and read, laid out byte
// for byte as those callers expect: they cross the library boundary as raw
// memory, so every field keeps its order and width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix::platform::serial {

// Device control block: a port's line settings. 28 bytes, no addresses, the
// same on 32 and 64 bits. The flag word at offset 8 is packed from bit 0 up,
// in declaration order (the Itanium C++ ABI that GCC and Clang follow on
// little-endian machines); tests pin every bit.
struct DCB {
  std::uint32_t DCBlength;
  std::uint32_t BaudRate;
  std::uint32_t fBinary : 1;
  std::uint32_t fParity : 1;
  std::uint32_t fOutxCtsFlow : 1;
  std::uint32_t fOutxDsrFlow : 1;
  std::uint32_t fDtrControl : 2;
  std::uint32_t fDsrSensitivity : 1;
  std::uint32_t fTXContinueOnXoff : 1;
  std::uint32_t fOutX : 1;
  std::uint32_t fInX : 1;
  std::uint32_t fErrorChar : 1;
  std::uint32_t fNull : 1;
  std::uint32_t fRtsControl : 2;
  std::uint32_t fAbortOnError : 1;
  std::uint32_t fUnused : 17;
  std::uint16_t wReserved;
  std::uint16_t XonLim;
  std::uint16_t XoffLim;
  std::uint8_t ByteSize;  // 5 to 8
  std::uint8_t Parity;    // NOPARITY ... SPACEPARITY
  std::uint8_t StopBits;  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
  std::uint8_t XonChar;
  std::uint8_t XoffChar;
  std::uint8_t ErrorChar;
  std::uint8_t EofChar;
  std::uint8_t EvtChar;
  std::uint16_t wReserved1;
};
static_assert(sizeof(DCB) == 28);
static_assert(offsetof(DCB, BaudRate) == 4);
static_assert(offsetof(DCB, wReserved) == 12);
static_assert(offsetof(DCB, XonLim) == 14);
static_assert(offsetof(DCB, XoffLim) == 16);
static_assert(offsetof(DCB, ByteSize) == 18);
static_assert(offsetof(DCB, Parity) == 19);
static_assert(offsetof(DCB, StopBits) == 20);
static_assert(offsetof(DCB, XonChar) == 21);
static_assert(offsetof(DCB, EvtChar) == 25);
static_assert(offsetof(DCB, wReserved1) == 26);

// Read and write time-outs in milliseconds. A total time-out is
// constant + multiplier x bytes; the read cases that involve MAXDWORD are
// described with Port::startRead.
struct COMMTIMEOUTS {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};
static_assert(sizeof(COMMTIMEOUTS) == 20);

// Queue status. `flags` holds the hold reasons (bits 0 to 7); Linux reports
// none, so it is always 0 here.
struct COMSTAT {
  std::uint32_t flags;
  std::uint32_t cbInQue;   // bytes waiting to be read
  std::uint32_t cbOutQue;  // bytes not yet sent, including a started write's rest
};
static_assert(sizeof(COMSTAT) == 12);
static_assert(offsetof(COMSTAT, cbInQue) == 4);
static_assert(offsetof(COMSTAT, cbOutQue) == 8);

}  // namespace brevix::platform::serial
