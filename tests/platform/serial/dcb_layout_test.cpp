// The records cross the library boundary as raw bytes: every field must sit
// where callers put it.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/serial/records.h"

namespace brevix::platform::serial {
namespace {

template <typename Record>
std::uint32_t wordAt(const Record& record, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof word);
  return word;
}

struct FlagCase {
  const char* field;
  void (*setAll)(DCB&);  // every bit of the field on
  std::uint32_t bits;
};

const FlagCase kFlags[] = {
    {"fBinary", [](DCB& d) { d.fBinary = 1; }, 1u << 0},
    {"fParity", [](DCB& d) { d.fParity = 1; }, 1u << 1},
    {"fOutxCtsFlow", [](DCB& d) { d.fOutxCtsFlow = 1; }, 1u << 2},
    {"fOutxDsrFlow", [](DCB& d) { d.fOutxDsrFlow = 1; }, 1u << 3},
    {"fDtrControl", [](DCB& d) { d.fDtrControl = 3; }, 3u << 4},
    {"fDsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, 1u << 6},
    {"fTXContinueOnXoff", [](DCB& d) { d.fTXContinueOnXoff = 1; }, 1u << 7},
    {"fOutX", [](DCB& d) { d.fOutX = 1; }, 1u << 8},
    {"fInX", [](DCB& d) { d.fInX = 1; }, 1u << 9},
    {"fErrorChar", [](DCB& d) { d.fErrorChar = 1; }, 1u << 10},
    {"fNull", [](DCB& d) { d.fNull = 1; }, 1u << 11},
    {"fRtsControl", [](DCB& d) { d.fRtsControl = 3; }, 3u << 12},
    {"fAbortOnError", [](DCB& d) { d.fAbortOnError = 1; }, 1u << 14},
};

TEST(DcbLayout, EachFlagFieldOwnsItsBitsOfTheWordAtOffset8) {
  for (const FlagCase& c : kFlags) {
    DCB dcb{};
    c.setAll(dcb);
    EXPECT_EQ(wordAt(dcb, 8), c.bits) << c.field;
    // Nothing of it spills into the neighbouring fields.
    EXPECT_EQ(wordAt(dcb, 4), 0u) << c.field;
    EXPECT_EQ(wordAt(dcb, 12), 0u) << c.field;
  }
}

TEST(DcbLayout, ByteFieldsSitAtTheirOffsets) {
  DCB dcb{};
  dcb.DCBlength = 0x11111111;
  dcb.BaudRate = 0x00012C00;  // 76800, little-endian 00 2C 01 00
  dcb.wReserved = 0x2233;
  dcb.XonLim = 0x4455;
  dcb.XoffLim = 0x6677;
  dcb.ByteSize = 8;
  dcb.Parity = 4;
  dcb.StopBits = 2;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ErrorChar = 0xE1;
  dcb.EofChar = 0x1A;
  dcb.EvtChar = 0x7E;
  dcb.wReserved1 = 0x8899;
  const unsigned char expected[28] = {
      0x11, 0x11, 0x11, 0x11, 0x00, 0x2C, 0x01, 0x00, 0, 0, 0, 0, 0x33, 0x22,
      0x55, 0x44, 0x77, 0x66, 8,    4,    2,    0x11, 0x13, 0xE1, 0x1A, 0x7E, 0x99, 0x88};
  EXPECT_EQ(std::memcmp(&dcb, expected, sizeof expected), 0);
}

TEST(DcbLayout, TimeoutsAndStatusKeepTheirOrder) {
  const COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(wordAt(timeouts, 4 * i), i + 1);
  const COMSTAT status{7, 8, 9};
  EXPECT_EQ(wordAt(status, 0), 7u);
  EXPECT_EQ(wordAt(status, 4), 8u);
  EXPECT_EQ(wordAt(status, 8), 9u);
}

}  // namespace
}  // namespace brevix::platform::serial
