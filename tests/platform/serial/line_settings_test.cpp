// DCB <-> termios without a device: what each DCB field turns into, and
// that a refused DCB leaves the settings untouched.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/serial/constants.h"
#include "platform/serial/line_settings.h"

namespace brevix::platform::serial {
namespace {

// Starting point for the tests: 9600 baud, 8 data bits and, as the rest is zero, no parity, one
// stop bit and no flow control. applyDcb accepts it as it stands, so when a test spoils one field,
// the refusal comes from that field. XonChar and XoffChar differ from the start, because equal
// ones are among the refused cases below.
DCB plainDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  return dcb;
}

termios rawTermios() {
  termios tio{};
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  makeRaw(tio);
  return tio;
}

// All three bits are compared together because no single one tells the modes apart: odd and mark
// differ only in CMSPAR, and so do even and space.
constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

TEST(LineSettings, ParityModesMapToTheirFlagsAndBack) {
  const struct {
    std::uint8_t parity;
    tcflag_t flags;
  } cases[] = {
      {NOPARITY, 0},
      {ODDPARITY, PARENB | PARODD},
      {EVENPARITY, PARENB},
      {MARKPARITY, PARENB | PARODD | CMSPAR},
      {SPACEPARITY, PARENB | CMSPAR},
  };
  for (const auto& c : cases) {
    DCB dcb = plainDcb();
    dcb.Parity = c.parity;
    termios tio = rawTermios();
    tio.c_cflag |= kParityBits;  // stale bits must go
    ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
    EXPECT_EQ(tio.c_cflag & kParityBits, c.flags) << int{c.parity};
    EXPECT_EQ(describeLine(tio, dcb).Parity, c.parity);
  }
}

// Parity and fParity act separately. Even parity alone must leave INPCK off, so the input check is
// switched on by fParity and not by the choice of a parity mode.
TEST(LineSettings, ParityCheckingFollowsFParityOnly) {
  DCB dcb = plainDcb();
  dcb.Parity = EVENPARITY;
  termios tio = rawTermios();
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  EXPECT_EQ(tio.c_iflag & INPCK, 0u);
  dcb.fParity = 1;
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  EXPECT_NE(tio.c_iflag & INPCK, 0u);
  // The shadow passed here is an empty DCB, so the 1 can only have come from INPCK in tio.
  EXPECT_EQ(describeLine(tio, DCB{}).fParity, 1u);
}

TEST(LineSettings, ByteSizesAndStopBits) {
  const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  for (std::uint8_t size = 5; size <= 8; ++size) {
    DCB dcb = plainDcb();
    dcb.ByteSize = size;
    termios tio = rawTermios();
    ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
    // The table starts at 5 bits, so size 5 reads sizes[0], which is CS5, and size 8 reads
    // sizes[3], which is CS8.
    EXPECT_EQ(tio.c_cflag & CSIZE, sizes[size - 5]);
    EXPECT_EQ(describeLine(tio, dcb).ByteSize, size);
  }
  for (std::uint8_t stop : {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS}) {
    DCB dcb = plainDcb();
    dcb.StopBits = stop;
    termios tio = rawTermios();
    ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
    // Linux sends 1.5 stop bits as 2; the port still reports what it was given.
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, stop != ONESTOPBIT);
    // CSTOPB is set for both 1.5 and 2 stop bits, so termios cannot tell them apart. The DCB
    // passed as the shadow decides which one is reported.
    EXPECT_EQ(describeLine(tio, dcb).StopBits, stop);
  }
}

TEST(LineSettings, SoftwareAndHardwareFlow) {
  DCB dcb = plainDcb();
  // The two directions are separate switches: fOutX lets received XON/XOFF characters pause our
  // output (IXON), while fInX has the driver send them to pace the other end (IXOFF).
  dcb.fOutX = 1;
  dcb.XonChar = 0x21;
  dcb.XoffChar = 0x23;
  termios tio = rawTermios();
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  EXPECT_NE(tio.c_iflag & IXON, 0u);
  EXPECT_EQ(tio.c_iflag & IXOFF, 0u);
  EXPECT_EQ(tio.c_cc[VSTART], 0x21);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x23);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);

  // tio is reused on purpose. It still carries IXON from the step above, so the next check shows
  // that applyDcb clears a switch the new DCB no longer asks for.
  dcb = plainDcb();
  dcb.fInX = 1;
  dcb.fOutxCtsFlow = 1;
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  EXPECT_EQ(tio.c_iflag & IXON, 0u);
  EXPECT_NE(tio.c_iflag & IXOFF, 0u);
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
  const DCB back = describeLine(tio, dcb);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_ENABLE);  // as given, not guessed

  dcb = plainDcb();
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
}

TEST(LineSettings, HardwareFlowSetBehindThePortsBackIsReported) {
  termios tio = rawTermios();
  // The flag is set directly in termios while the shadow knows nothing of it. The line wins over
  // the shadow: flow control is reported, with RTS as handshake.
  tio.c_cflag |= CRTSCTS;
  const DCB back = describeLine(tio, plainDcb());
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_HANDSHAKE);
  tio.c_cflag &= ~CRTSCTS;
  // The other way round: the shadow claims hardware flow but the flag is off. Both fields must
  // follow the line, and RTS falls back to plain ENABLE.
  DCB shadow = plainDcb();
  shadow.fOutxCtsFlow = 1;
  shadow.fRtsControl = RTS_CONTROL_HANDSHAKE;
  const DCB off = describeLine(tio, shadow);
  EXPECT_EQ(off.fOutxCtsFlow, 0u);
  EXPECT_EQ(off.fRtsControl, RTS_CONTROL_ENABLE);
}

TEST(LineSettings, BaudRatesRoundTripAndUnknownOnesAreRefused) {
  for (std::uint32_t baud : {110u, 300u, 1200u, 9600u, 19200u, 38400u, 57600u, 115200u, 230400u,
                             460800u, 921600u}) {
    DCB dcb = plainDcb();
    dcb.BaudRate = baud;
    termios tio = rawTermios();
    ASSERT_EQ(applyDcb(dcb, tio), Status::ok) << baud;
    EXPECT_EQ(cfgetospeed(&tio), cfgetispeed(&tio));
    // The empty shadow has a baud rate of 0, so the reported rate must have been worked out from
    // the speed in tio.
    EXPECT_EQ(describeLine(tio, DCB{}).BaudRate, baud);
  }
  DCB dcb = plainDcb();
  // termios has no standard speed constant for 14400, and the answer is unsupported rather than
  // the nearest rate.
  dcb.BaudRate = 14400;
  termios tio = rawTermios();
  EXPECT_EQ(applyDcb(dcb, tio), Status::unsupported);
}

TEST(LineSettings, RefusedDcbLeavesTermiosUntouched) {
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    void (*spoil)(DCB&);
  } cases[] = {
      {"byte size 4", [](DCB& d) { d.ByteSize = 4; }},
      {"byte size 9", [](DCB& d) { d.ByteSize = 9; }},
      {"parity 5", [](DCB& d) { d.Parity = 5; }},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
      {"DTR control 3", [](DCB& d) { d.fDtrControl = 3; }},
      {"XON equals XOFF with XON/XOFF", [](DCB& d) { d.fInX = 1; d.XoffChar = d.XonChar; }},
      {"baud 0", [](DCB& d) { d.BaudRate = 0; }},
      {"baud 14400", [](DCB& d) { d.BaudRate = 14400; }},
  };
  for (const auto& c : cases) {
    DCB dcb = plainDcb();
    dcb.Parity = EVENPARITY;  // would change the flags if applied
    c.spoil(dcb);
    termios tio = rawTermios();
    const termios before = tio;
    // Any status but ok passes, because the refusals differ in kind: port_control_test.cpp expects
    // invalidArgument for byte size 9 and unsupported for 14400.
    EXPECT_NE(applyDcb(dcb, tio), Status::ok) << c.what;
    // The whole struct is compared, so a DCB applied halfway, say with parity set before the baud
    // rate was refused, would show.
    EXPECT_EQ(std::memcmp(&tio, &before, sizeof tio), 0) << c.what;
  }
}

TEST(LineSettings, FieldsLinuxCannotHoldAreReadBackFromTheShadow) {
  DCB dcb = plainDcb();
  dcb.fOutxDsrFlow = 1;
  dcb.fDsrSensitivity = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.EvtChar = 0x7E;
  termios tio = rawTermios();
  ASSERT_EQ(applyDcb(dcb, tio), Status::ok);
  // The same DCB is passed as the shadow. The limits, the event character and the DSR fields have
  // no place in termios, so this is where they come back from.
  const DCB back = describeLine(tio, dcb);
  EXPECT_EQ(back.fOutxDsrFlow, 1u);
  EXPECT_EQ(back.fDsrSensitivity, 1u);
  EXPECT_EQ(back.fDtrControl, DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(back.fRtsControl, RTS_CONTROL_TOGGLE);
  EXPECT_EQ(back.XonLim, 2048);
  EXPECT_EQ(back.XoffLim, 512);
  EXPECT_EQ(back.EvtChar, 0x7E);
  // plainDcb leaves fBinary at 0, so describeLine sets it to 1 by itself.
  EXPECT_EQ(back.fBinary, 1u);
  // 28 bytes is the size of the Win32 DCB, which callers of this interface count on.
  EXPECT_EQ(back.DCBlength, 28u);
}

}  // namespace
}  // namespace brevix::platform::serial
