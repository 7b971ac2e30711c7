#include <gtest/gtest.h>

#include "platform/usb/class_map.h"
#include "platform/usb/codes.h"
#include "platform/usb/libusb_mapping.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::usb {
namespace {

TEST(UsbIds, ParsesListsAndLeavesOutMalformedEntries) {
  struct Case {
    const char* text;
    std::vector<UsbId> ids;
  };
  const Case cases[] = {
      {"1234:5678", {{0x1234, 0x5678}}},
      {"1234:5678,abcd:EF01", {{0x1234, 0x5678}, {0xABCD, 0xEF01}}},
      {" 0x1a86 : 0x5512 , 4:5 ", {{0x1A86, 0x5512}, {0x0004, 0x0005}}},
      {"12345:1", {}},                     // vendor too long
      {"1234", {}},                        // no product
      {"1234:56g8,1:2", {{0x0001, 0x0002}}},  // bad digit drops that entry only
      {"1234:,:5678,,", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseUsbIds(c.text), c.ids) << c.text;
}

TEST(UsbClassMap, LooksUpTheClassKey) {
  const Guid ice = test::guidOf("{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}");
  struct Case {
    const char* ini;
    std::vector<UsbId> ids;
  };
  const Case cases[] = {
      {"[classes]\n{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=1234:5678\n", {{0x1234, 0x5678}}},
      {"[Classes]\n{8c77067b-0255-41e9-b5fc-6ed3ed234bb4} = 1234:5678, 1234:5679\n",
       {{0x1234, 0x5678}, {0x1234, 0x5679}}},
      {"[classes]\n8C77067B-0255-41E9-B5FC-6ED3ED234BB4=1:2\n", {{0x0001, 0x0002}}},
      {"[other]\n{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=1234:5678\n", {}},
      {"{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=1234:5678\n", {}},  // no section
      {"[classes]\n{A7450044-A4F8-4EF0-B621-F18EBF840010}=1234:5678\n", {}},
      {"[classes]\n{8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=\n", {}},
      {"[classes]\n; {8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=1234:5678\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassMap::parse(c.ini).idsFor(ice), c.ids) << c.ini;
  EXPECT_TRUE(ClassMap::load("/nonexistent/usb.ini").idsFor(ice).empty());
}

TEST(UsbClassMap, SettingPathComesFromTheEnvironment) {
  {
    test::ScopedClassMap named("");
    EXPECT_NE(classMapPath().find("brevix-usb-"), std::string::npos);
  }
  const brevix::test::ScopedEnv noMap("BREVIX_USB_MAP", nullptr);
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  if (!home.empty()) {
    EXPECT_EQ(classMapPath(), home + "/.config/brevix/usb.ini");
  }
}

TEST(UsbPortChain, NamesAndParents) {
  struct Case {
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
    const char* chain;
    const char* parent;
  };
  const Case cases[] = {
      {1, {1, 4}, "1-1.4", "1-1"},
      {1, {1}, "1-1", "usb1"},
      {3, {}, "usb3", ""},
      {12, {2, 10, 3}, "12-2.10.3", "12-2.10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portChainName(c.bus, c.ports), c.chain);
    EXPECT_EQ(parentChainName(c.chain), c.parent) << c.chain;
  }
}

TEST(UsbPaths, CarriesChainAndClassAndParsesBack) {
  const Guid cls = test::guidOf("{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}");
  const std::string path = usbDevicePath("1-1.4", cls);
  EXPECT_EQ(path, "\\\\?\\usb#1-1.4#{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}");
  const auto parsed = parseUsbDevicePath(path);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->chain, "1-1.4");
  EXPECT_EQ(parsed->interfaceClass, cls);
  EXPECT_TRUE(parseUsbDevicePath("\\\\?\\USB#2-3#{3eb24289-78dd-4dfd-a0c2-9f33a49bfc4c}"));

  const char* refused[] = {
      "\\\\?\\usb##{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}",
      "\\\\?\\usb#1-1.4",
      "\\\\?\\usb#1-1.4#3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C",
      "\\\\?\\virtual#1#{3EB24289-78DD-4DFD-A0C2-9F33A49BFC4C}",
      "1-1.4",
  };
  for (const char* text : refused) EXPECT_FALSE(parseUsbDevicePath(text)) << text;
}

TEST(UsbPipeEndpoint, EvenPipesReadOddPipesWriteBulkOnly) {
  const std::vector<LibusbEndpoint> endpoints = {
      {0x83, 0x03},  // interrupt IN: not a pipe
      {0x81, 0x02}, {0x02, 0x02}, {0x84, 0x02}, {0x05, 0x02}};
  struct Case {
    int pipe;
    std::optional<std::uint8_t> endpoint;
  };
  const Case cases[] = {{0, 0x81}, {1, 0x02}, {2, 0x84}, {3, 0x05},
                        {4, std::nullopt}, {5, std::nullopt}, {-1, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(pipeEndpoint(c.pipe, endpoints), c.endpoint) << c.pipe;
}

TEST(UsbControlPlan, SetupPacketBecomesTheTransferFields) {
  struct Case {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    std::uint32_t result;
    LibusbControlSetup setup;
    std::vector<std::uint8_t> outData;
  };
  const Case cases[] = {
      {IOCTL_VENDOR_IN, {0xC0, 0x01, 0x34, 0x12, 0x78, 0x56, 0x10, 0x00}, ERROR_SUCCESS,
       {0xC0, 0x01, 0x1234, 0x5678, 0x0010}, {}},
      {IOCTL_VENDOR_OUT, {0x40, 0x11, 0x00, 0x01, 0x02, 0x00, 0x03, 0x00, 7, 8, 9, 10},
       ERROR_SUCCESS, {0x40, 0x11, 0x0100, 0x0002, 0x0003}, {7, 8, 9}},
      {IOCTL_VENDOR_OUT, {0x40, 0x00, 0, 0, 0, 0, 0, 0}, ERROR_SUCCESS, {0x40, 0, 0, 0, 0}, {}},
      // Data shorter than wLength, a short packet, directions that
      // contradict the code, and a code that is no control transfer.
      {IOCTL_VENDOR_OUT, {0x40, 0x11, 0, 0, 0, 0, 0x04, 0x00, 1, 2}, ERROR_INVALID_PARAMETER,
       {}, {}},
      {IOCTL_VENDOR_IN, {0xC0, 0x01, 0, 0, 0, 0, 0}, ERROR_INVALID_PARAMETER, {}, {}},
      {IOCTL_VENDOR_IN, {0x40, 0x01, 0, 0, 0, 0, 0, 0}, ERROR_INVALID_PARAMETER, {}, {}},
      {IOCTL_VENDOR_OUT, {0xC0, 0x01, 0, 0, 0, 0, 0, 0}, ERROR_INVALID_PARAMETER, {}, {}},
      {0x8000200C, {0xC0, 0x01, 0, 0, 0, 0, 0, 0}, ERROR_INVALID_FUNCTION, {}, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ControlPlan plan;
    ASSERT_EQ(planControlTransfer(c.code, c.input, plan), c.result) << i;
    if (c.result != ERROR_SUCCESS) continue;
    EXPECT_EQ(plan.setup, c.setup) << i;
    EXPECT_EQ(plan.deviceToHost, c.code == IOCTL_VENDOR_IN) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(plan.outData.begin(), plan.outData.end()), c.outData)
        << i;
  }
}

}  // namespace
}  // namespace brevix::platform::usb
