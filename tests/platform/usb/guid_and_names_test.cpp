#include <gtest/gtest.h>

#include "platform/usb/guid.h"
#include "platform/usb/pipe_name.h"
#include "platform/usb/setup_packet.h"

namespace brevix::platform::usb {
namespace {

TEST(UsbGuid, ParsesTheRegistryFormAndFormatsItBack) {
  struct Case {
    const char* text;
    const char* formatted;  // null: refused
  };
  const Case cases[] = {
      {"{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}", "{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}"},
      {"{4d1e55b2-f16f-11cf-88cb-001111000030}", "{4D1E55B2-F16F-11CF-88CB-001111000030}"},
      {"A7450044-A4F8-4EF0-B621-F18EBF840010", "{A7450044-A4F8-4EF0-B621-F18EBF840010}"},
      {"{8C77067B-0255-41E9-B5FC-6ED3ED234BB4", nullptr},    // one brace
      {"(8C77067B-0255-41E9-B5FC-6ED3ED234BB4)", nullptr},   // wrong brackets
      {"{8C77067B-0255-41E9-B5FC6-ED3ED234BB4}", nullptr},   // dash moved
      {"{8C77067G-0255-41E9-B5FC-6ED3ED234BB4}", nullptr},   // not hex
      {"{8C77067B-0255-41E9-B5FC-6ED3ED234BB}", nullptr},    // short
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto guid = Guid::parse(c.text);
    if (c.formatted == nullptr) {
      EXPECT_FALSE(guid) << c.text;
    } else {
      ASSERT_TRUE(guid) << c.text;
      EXPECT_EQ(guid->format(), c.formatted);
    }
  }
}

TEST(UsbGuid, FieldsKeepTheirByteOrder) {
  const Guid guid = *Guid::parse("{77F49320-16EF-11D2-AD51-006097B514DD}");
  EXPECT_EQ(guid.data1, 0x77F49320u);
  EXPECT_EQ(guid.data2, 0x16EF);
  EXPECT_EQ(guid.data3, 0x11D2);
  EXPECT_EQ(guid.data4[0], 0xAD);
  EXPECT_EQ(guid.data4[7], 0xDD);
  EXPECT_NE(guid, *Guid::parse("{77F49320-16EF-11D2-AD51-006097B514DE}"));
}

TEST(UsbSetupPacket, FieldsAreLittleEndian) {
  const std::uint8_t bytes[8] = {0xC0, 0x01, 0x34, 0x12, 0x02, 0x00, 0x10, 0x00};
  const SetupPacket packet = SetupPacket::decode(bytes);
  EXPECT_EQ(packet, (SetupPacket{0xC0, 0x01, 0x1234, 0x0002, 0x0010}));
  EXPECT_TRUE(packet.deviceToHost());
  EXPECT_EQ(packet.encode(), (std::array<std::uint8_t, 8>{0xC0, 0x01, 0x34, 0x12, 0x02, 0x00,
                                                          0x10, 0x00}));
  EXPECT_FALSE((SetupPacket{0x40, 0, 0, 0, 0}).deviceToHost());
}

TEST(UsbPipePath, SplitsATrailingPipeName) {
  struct Case {
    const char* path;
    const char* device;
    int pipe;
  };
  const Case cases[] = {
      {"\\\\?\\usb#1-1#{X}\\PIPE00", "\\\\?\\usb#1-1#{X}", 0},
      {"\\\\?\\usb#1-1#{X}\\pipe03", "\\\\?\\usb#1-1#{X}", 3},
      {"\\\\?\\usb#1-1#{X}\\PIPE123", "\\\\?\\usb#1-1#{X}", 123},
      {"\\\\?\\usb#1-1#{X}", "\\\\?\\usb#1-1#{X}", -1},
      {"\\\\?\\usb#1-1#{X}\\PIPE", "\\\\?\\usb#1-1#{X}\\PIPE", -1},
      {"\\\\?\\usb#1-1#{X}\\PIPE0A", "\\\\?\\usb#1-1#{X}\\PIPE0A", -1},
      {"\\\\?\\usb#1-1#{X}\\PIPE1234", "\\\\?\\usb#1-1#{X}\\PIPE1234", -1},
      {"\\\\?\\PIPE00", "\\\\?\\PIPE00", -1},  // the prefix is no pipe suffix
  };
  for (const Case& c : cases) {
    const PipePath split = splitPipePath(c.path);
    EXPECT_EQ(split.devicePath, c.device) << c.path;
    EXPECT_EQ(split.pipe, c.pipe) << c.path;
  }
}

}  // namespace
}  // namespace brevix::platform::usb
