/*
 * Translates serial line settings between a DCB and a termios, in both directions. applyDcb checks
 * the whole DCB first, then edits a copy of the termios and assigns it back as its last step.
 * describeLine goes the other way: it starts from the shadow DCB and overwrites what the termios
 * can tell. The small flag helpers come in pairs, one for each direction, and must stay inverses
 * of each other or a setting would read back changed. Nothing here touches a device or keeps
 * state.
 */
#include "platform/serial/line_settings.h"

#include <array>
#include <utility>

#include "platform/serial/constants.h"

namespace brevix::platform::serial {

namespace {

// Searched in both directions, so a rate and its constant each appear once. The size must match
// the rows: one row too few leaves a {0, 0} entry, and speed 0 is B0, which means hang up.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

tcflag_t sizeFlag(std::uint8_t byteSize) {
  switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::uint8_t byteSizeOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

tcflag_t parityFlags(std::uint8_t parity) {
  switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | PARODD | CMSPAR;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
  }
}

std::uint8_t parityOf(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return NOPARITY;
  const bool odd = (cflag & PARODD) != 0;
  if (cflag & CMSPAR) return odd ? MARKPARITY : SPACEPARITY;
  return odd ? ODDPARITY : EVENPARITY;
}

// Ranges are checked before the rate is looked up. A baud rate of 0 is an invalid argument, while
// 12345, which has no table row, is unsupported.
Status validate(const DCB& dcb) {
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return detail::fail(Status::invalidArgument);
  if (dcb.Parity > SPACEPARITY) return detail::fail(Status::invalidArgument);
  if (dcb.StopBits > TWOSTOPBITS) return detail::fail(Status::invalidArgument);
  if (dcb.fDtrControl > DTR_CONTROL_HANDSHAKE) return detail::fail(Status::invalidArgument);
  // Equal characters are refused only when XON/XOFF is in use; with both flags off they do not
  // matter.
  if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar) {
    return detail::fail(Status::invalidArgument);
  }
  if (dcb.BaudRate == 0) return detail::fail(Status::invalidArgument);
  if (!speedForBaud(dcb.BaudRate)) return detail::fail(Status::unsupported);
  return Status::ok;
}

bool hardwareFlow(const DCB& dcb) {
  return dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

}  // namespace

std::optional<speed_t> speedForBaud(std::uint32_t baud) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud) return speed;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> baudForSpeed(speed_t speed) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (constant == speed) return rate;
  }
  return std::nullopt;
}

// Speed, character size, parity and stop bits stay as found. IXON and IXOFF are cleared, so
// XON/XOFF flow has to be applied after this call, not before.
void makeRaw(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | IMAXBEL | IUCLC);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag |= CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

Status applyDcb(const DCB& dcb, termios& tio) {
  if (Status status = validate(dcb); status != Status::ok) return status;
  termios next = tio;
  const speed_t speed = *speedForBaud(dcb.BaudRate);
  cfsetispeed(&next, speed);
  cfsetospeed(&next, speed);
  // The size is a two-bit field, so old bits must go before new ones are set: CS6 put on top of a
  // leftover CS7 would read as CS8.
  next.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  next.c_cflag |= sizeFlag(dcb.ByteSize) | parityFlags(dcb.Parity);
  if (dcb.StopBits != ONESTOPBIT) next.c_cflag |= CSTOPB;
  if (hardwareFlow(dcb)) next.c_cflag |= CRTSCTS;
  next.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
  if (dcb.fParity) next.c_iflag |= INPCK;
  if (dcb.fOutX) next.c_iflag |= IXON;
  if (dcb.fInX) next.c_iflag |= IXOFF;
  next.c_cc[VSTART] = dcb.XonChar;
  next.c_cc[VSTOP] = dcb.XoffChar;
  tio = next;
  return Status::ok;
}

DCB describeLine(const termios& tio, const DCB& shadow) {
  DCB dcb = shadow;
  dcb.DCBlength = sizeof(DCB);
  dcb.fBinary = 1;
  // A speed without a table row keeps the shadow's rate.
  if (auto baud = baudForSpeed(cfgetospeed(&tio)); baud) dcb.BaudRate = *baud;
  dcb.ByteSize = byteSizeOf(tio.c_cflag);
  dcb.Parity = parityOf(tio.c_cflag);
  dcb.fParity = (tio.c_iflag & INPCK) != 0;
  // CSTOPB cannot tell 1.5 from 2, so the shadow decides: 1.5 there stays 1.5, anything else
  // becomes 2. Without CSTOPB the answer is 1, whatever the shadow says.
  if ((tio.c_cflag & CSTOPB) == 0) {
    dcb.StopBits = ONESTOPBIT;
  } else if (shadow.StopBits != ONE5STOPBITS) {
    dcb.StopBits = TWOSTOPBITS;
  }
  dcb.fOutX = (tio.c_iflag & IXON) != 0;
  dcb.fInX = (tio.c_iflag & IXOFF) != 0;
  dcb.XonChar = tio.c_cc[VSTART];
  dcb.XoffChar = tio.c_cc[VSTOP];
  if (tio.c_cflag & CRTSCTS) {
    // If the shadow already asked for hardware flow by either field, its own choice is kept; both
    // fields are set only when it asked by neither.
    if (!hardwareFlow(shadow)) {
      dcb.fOutxCtsFlow = 1;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
  } else {
    dcb.fOutxCtsFlow = 0;
    // Handshake cannot stand with CRTSCTS off, so it turns into plain enable; other RTS values are
    // kept.
    if (shadow.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
  }
  return dcb;
}

}  // namespace brevix::platform::serial
