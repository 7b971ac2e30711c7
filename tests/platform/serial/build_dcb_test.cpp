// Each definition is parsed twice, into a DCB of 0x00 bytes and one of 0xFF
// bytes: the result must equal the fill with exactly the expected fields
// changed, which shows every field the parser touched and every one it left.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/serial/build_dcb.h"
#include "platform/serial/constants.h"

namespace brevix::platform::serial {
namespace {

using Expect = void (*)(DCB&);

struct Case {
  const char* definition;
  Expect expect;  // null: the parse fails and the DCB stays as it was
};

void flowNone(DCB& d) {
  d.fInX = 0;
  d.fOutX = 0;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
}

void line(DCB& d, std::uint32_t baud, std::uint8_t parity, std::uint8_t data, std::uint8_t stop) {
  d.DCBlength = 28;
  d.BaudRate = baud;
  d.Parity = parity;
  d.ByteSize = data;
  d.StopBits = stop;
}

const Case kCases[] = {
    // New form.
    {"baud=9600 parity=N data=8 stop=1", [](DCB& d) { line(d, 9600, NOPARITY, 8, ONESTOPBIT); }},
    {"BAUD=19200 PARITY=e DATA=7 STOP=2", [](DCB& d) { line(d, 19200, EVENPARITY, 7, TWOSTOPBITS); }},
    {"baud=96 parity=m data=5 stop=1.5", [](DCB& d) { line(d, 9600, MARKPARITY, 5, ONE5STOPBITS); }},
    {"baud=115200\tparity=s  ", [](DCB& d) {
       d.DCBlength = 28;
       d.BaudRate = 115200;
       d.Parity = SPACEPARITY;
       d.StopBits = ONESTOPBIT;
     }},
    // Two stop bits by default at 110 baud, one otherwise; stop= wins.
    {"baud=11", [](DCB& d) { d.DCBlength = 28; d.BaudRate = 110; d.StopBits = TWOSTOPBITS; }},
    {"baud=110 stop=1", [](DCB& d) { d.DCBlength = 28; d.BaudRate = 110; d.StopBits = ONESTOPBIT; }},
    {"parity=o data=6", [](DCB& d) {
       d.DCBlength = 28;
       d.Parity = ODDPARITY;
       d.ByteSize = 6;
       d.StopBits = ONESTOPBIT;  // the fill's rate is not 110
     }},
    {"xon=on odsr=on octs=off idsr=on dtr=hs rts=tg to=on", [](DCB& d) {
       d.DCBlength = 28;
       d.fInX = 1;
       d.fOutX = 1;
       d.fOutxDsrFlow = 1;
       d.fOutxCtsFlow = 0;
       d.fDsrSensitivity = 1;
       d.fDtrControl = DTR_CONTROL_HANDSHAKE;
       d.fRtsControl = RTS_CONTROL_TOGGLE;
       d.StopBits = ONESTOPBIT;
     }},
    {"xon=OFF octs=On dtr=off rts=hs", [](DCB& d) {
       d.DCBlength = 28;
       d.fInX = 0;
       d.fOutX = 0;
       d.fOutxCtsFlow = 1;
       d.fDtrControl = DTR_CONTROL_DISABLE;
       d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       d.StopBits = ONESTOPBIT;
     }},
    {"COM3:baud=1200", [](DCB& d) { d.DCBlength = 28; d.BaudRate = 1200; d.StopBits = ONESTOPBIT; }},
    {"com12 baud=2400", [](DCB& d) { d.DCBlength = 28; d.BaudRate = 2400; d.StopBits = ONESTOPBIT; }},
    // Old form: the flow fields are always set.
    {"9600,n,8,1", [](DCB& d) { line(d, 9600, NOPARITY, 8, ONESTOPBIT); flowNone(d); }},
    {"COM1: 9600,n,8,1", [](DCB& d) { line(d, 9600, NOPARITY, 8, ONESTOPBIT); flowNone(d); }},
    {"com2 : 19 , E , 7 , 2 ", [](DCB& d) { line(d, 19200, EVENPARITY, 7, TWOSTOPBITS); flowNone(d); }},
    {"COM4:  baud=300", [](DCB& d) { d.DCBlength = 28; d.BaudRate = 300; d.StopBits = ONESTOPBIT; }},
    {"96,o,8,1.5,x", [](DCB& d) {
       line(d, 9600, ODDPARITY, 8, ONE5STOPBITS);
       flowNone(d);
       d.fInX = 1;
       d.fOutX = 1;
     }},
    {"11,M,5,2,P", [](DCB& d) {
       line(d, 110, MARKPARITY, 5, TWOSTOPBITS);
       flowNone(d);
       d.fOutxCtsFlow = 1;
       d.fOutxDsrFlow = 1;
       d.fDtrControl = DTR_CONTROL_HANDSHAKE;
       d.fRtsControl = RTS_CONTROL_HANDSHAKE;
     }},
    {"30,s,6,1", [](DCB& d) { line(d, 300, SPACEPARITY, 6, ONESTOPBIT); flowNone(d); }},
    {"12,n,8,1", [](DCB& d) { line(d, 1200, NOPARITY, 8, ONESTOPBIT); flowNone(d); }},
    {"57600,n,8,1", [](DCB& d) { line(d, 57600, NOPARITY, 8, ONESTOPBIT); flowNone(d); }},
    // Refused: nothing changes, not even DCBlength.
    {"", nullptr},
    // Blanks in front are refused, as Windows does; after a prefix they are fine.
    {" baud=9600", nullptr},
    {"\tbaud=9600", nullptr},
    {"  baud=115200\tparity=s  ", nullptr},
    {" com2 : 19 , E , 7 , 2 ", nullptr},
    {" 9600,n,8,1", nullptr},
    {"   ", nullptr},
    {"COM1:", nullptr},
    {"COM0: 9600,n,8,1", nullptr},
    {"COM1x 9600,n,8,1", nullptr},
    {"COM 9600,n,8,1", nullptr},
    {"9600,n,8", nullptr},
    {"9600,q,8,1", nullptr},
    {"9600,n,9,1", nullptr},
    {"9600,n,4,1", nullptr},
    {"9600,n,8,3", nullptr},
    {"9600,n,8,1,z", nullptr},
    {"9600,n,8,1,", nullptr},
    {"9600,n,8,1,x,more", nullptr},
    {"9600,n,8,1 x", nullptr},
    {"fast,n,8,1", nullptr},
    {"99999999999,n,8,1", nullptr},
    {"baud=fast", nullptr},
    {"baud=9600 bogus=1", nullptr},
    {"baud=9600 parity", nullptr},
    {"baud = 9600", nullptr},
    {"stop=1.0", nullptr},
    {"data=9", nullptr},
    {"parity=x", nullptr},
    {"dtr=tg", nullptr},
    {"xon=yes", nullptr},
    {"to=maybe", nullptr},
    // A good token before a bad one must not leak into the caller's DCB.
    {"baud=9600 data=8 stop=3", nullptr},
};

class BuildCommDcb : public ::testing::TestWithParam<unsigned char> {};

TEST_P(BuildCommDcb, ChangesExactlyTheFieldsOfTheDefinition) {
  for (const Case& c : kCases) {
    DCB fill;
    std::memset(&fill, GetParam(), sizeof fill);
    DCB expected = fill;
    if (c.expect) c.expect(expected);
    DCB dcb = fill;
    EXPECT_EQ(buildCommDCB(c.definition, dcb), c.expect != nullptr) << '"' << c.definition << '"';
    EXPECT_EQ(std::memcmp(&dcb, &expected, sizeof dcb), 0) << '"' << c.definition << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(Fills, BuildCommDcb, ::testing::Values(0x00, 0xFF));

}  // namespace
}  // namespace brevix::platform::serial
