#include "devices/sim/usbfs/usb_descriptors.h"

namespace brevix::usbfs {
namespace {

constexpr std::uint8_t kDeviceType = 1, kConfigType = 2, kInterfaceType = 4, kEndpointType = 5,
                       kAssociationType = 11;
constexpr std::uint8_t kBulk = 2, kInterrupt = 3;
constexpr std::uint8_t kVendorClass = 0xFF;

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The communication and data interfaces of one CDC ACM serial port, as the
// UART functions of a CH347 show them.
std::vector<Interface> cdcSerialPort(std::uint8_t first, std::uint8_t notify, std::uint8_t dataOut,
                                     std::uint8_t dataIn) {
  Interface control;
  control.number = first;
  control.cls = 0x02;
  control.subclass = 0x02;
  control.protocol = 0x01;
  control.associationCount = 2;
  control.associationClass = 0x02;
  control.associationSubclass = 0x02;
  control.associationProtocol = 0x01;
  control.classSpecific = {0x05, 0x24, 0x00, 0x10, 0x01,                        // header 1.10
                           0x05, 0x24, 0x01, 0x00, static_cast<std::uint8_t>(first + 1),  // call management
                           0x04, 0x24, 0x02, 0x02,                              // ACM: line coding
                           0x05, 0x24, 0x06, first, static_cast<std::uint8_t>(first + 1)};  // union
  control.endpoints = {{notify, kInterrupt, 16, 1}};
  Interface data;
  data.number = static_cast<std::uint8_t>(first + 1);
  data.cls = 0x0A;
  data.endpoints = {{dataOut, kBulk, 512, 0}, {dataIn, kBulk, 512, 0}};
  return {control, data};
}

}  // namespace

Bytes DeviceDescription::deviceDescriptor() const {
  Bytes d{18, kDeviceType};
  put16(d, bcdUsb);
  d.insert(d.end(), {deviceClass, deviceSubclass, deviceProtocol, maxPacket0});
  put16(d, vendor);
  put16(d, product);
  put16(d, bcdDevice);
  d.insert(d.end(), {0, 0, 0, 1});  // no strings; one configuration
  return d;
}

Bytes DeviceDescription::configuration() const {
  Bytes body;
  for (const Interface& i : interfaces) {
    if (i.associationCount > 0) {
      body.insert(body.end(), {8, kAssociationType, i.number, i.associationCount, i.associationClass,
                               i.associationSubclass, i.associationProtocol, 0});
    }
    body.insert(body.end(), {9, kInterfaceType, i.number, 0, static_cast<std::uint8_t>(i.endpoints.size()),
                             i.cls, i.subclass, i.protocol, 0});
    body.insert(body.end(), i.classSpecific.begin(), i.classSpecific.end());
    for (const Endpoint& e : i.endpoints) {
      body.insert(body.end(), {7, kEndpointType, e.address, e.attributes});
      put16(body, e.maxPacket);
      body.push_back(e.interval);
    }
  }
  Bytes c{9, kConfigType};
  put16(c, static_cast<std::uint16_t>(9 + body.size()));
  std::uint8_t attributes = deviceClass == 0x09 ? 0xE0 : 0x80;  // a hub is self-powered
  c.insert(c.end(), {static_cast<std::uint8_t>(interfaces.size()), 1, 0, attributes, maxPowerUnits});
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

Bytes DeviceDescription::sysfsDescriptors() const {
  Bytes all = deviceDescriptor();
  Bytes c = configuration();
  all.insert(all.end(), c.begin(), c.end());
  return all;
}

const Endpoint* DeviceDescription::endpoint(std::uint8_t address) const {
  for (const Interface& i : interfaces) {
    for (const Endpoint& e : i.endpoints) {
      if (e.address == address) return &e;
    }
  }
  return nullptr;
}

const Interface* DeviceDescription::interface(int number) const {
  for (const Interface& i : interfaces) {
    if (i.number == number) return &i;
  }
  return nullptr;
}

int DeviceDescription::interfaceOf(std::uint8_t address) const {
  for (const Interface& i : interfaces) {
    for (const Endpoint& e : i.endpoints) {
      if (e.address == address) return i.number;
    }
  }
  return -1;
}

// Full speed, 32-byte bulk packets, the bulk pair 0x02/0x82 and an unused
// interrupt IN 0x81 on interface 0; the same layout in both modes.
DeviceDescription ch341aDescription(bool serialMode) {
  DeviceDescription d;
  d.name = serialMode ? "CH341A (serial mode)" : "CH341A";
  d.vendor = 0x1A86;
  d.product = serialMode ? 0x5523 : 0x5512;
  d.bcdUsb = 0x0110;
  d.bcdDevice = 0x0304;
  d.deviceClass = kVendorClass;
  d.maxPacket0 = 8;
  d.maxPowerUnits = 49;  // 98 mA
  d.speed = Speed::Full;
  Interface spi;
  spi.number = 0;
  spi.cls = kVendorClass;
  spi.subclass = 0x01;
  spi.protocol = 0x02;
  spi.endpoints = {{0x82, kBulk, 32, 0}, {0x02, kBulk, 32, 0}, {0x81, kInterrupt, 8, 1}};
  d.interfaces = {spi};
  return d;
}

// High speed, one CDC serial port (two on a CH347F) before the vendor
// interface that carries SPI and I2C on the bulk pair 0x06/0x86.
DeviceDescription ch347Description(bool ch347f) {
  DeviceDescription d;
  d.name = ch347f ? "CH347F" : "CH347T";
  d.vendor = 0x1A86;
  d.product = ch347f ? 0x55DE : 0x55DB;
  d.bcdUsb = 0x0200;
  d.bcdDevice = 0x0441;
  d.deviceClass = 0xEF;  // miscellaneous: interface associations
  d.deviceSubclass = 0x02;
  d.deviceProtocol = 0x01;
  d.maxPacket0 = 64;
  d.maxPowerUnits = 50;
  d.speed = Speed::High;
  d.interfaces = cdcSerialPort(0, 0x83, 0x02, 0x82);
  if (ch347f) {
    std::vector<Interface> second = cdcSerialPort(2, 0x85, 0x04, 0x84);
    d.interfaces.insert(d.interfaces.end(), second.begin(), second.end());
  }
  Interface spi;
  spi.number = ch347f ? 4 : 2;
  spi.cls = kVendorClass;
  spi.endpoints = {{0x06, kBulk, 512, 0}, {0x86, kBulk, 512, 0}};
  d.interfaces.push_back(spi);
  return d;
}

// High speed, class by interface; channel i is interface i, its bulk
// pair IN 0x81 + 2i and OUT 0x02 + 2i, 512-byte packets, as the chips'
// data sheets give them.
DeviceDescription ftdiDescription(std::uint16_t product, int channels) {
  DeviceDescription d;
  d.name = product == 0x6010 ? "FT2232H" : product == 0x6011 ? "FT4232H" : "FT232H";
  d.vendor = 0x0403;
  d.product = product;
  d.bcdUsb = 0x0200;
  d.bcdDevice = product == 0x6010 ? 0x0700 : product == 0x6011 ? 0x0800 : 0x0900;
  d.maxPacket0 = 64;
  d.maxPowerUnits = 45;  // 90 mA
  d.speed = Speed::High;
  for (int i = 0; i < channels; ++i) {
    Interface channel;
    channel.number = static_cast<std::uint8_t>(i);
    channel.cls = kVendorClass;
    channel.subclass = kVendorClass;
    channel.protocol = kVendorClass;
    channel.endpoints = {{static_cast<std::uint8_t>(0x81 + 2 * i), kBulk, 512, 0},
                         {static_cast<std::uint8_t>(0x02 + 2 * i), kBulk, 512, 0}};
    d.interfaces.push_back(channel);
  }
  return d;
}

DeviceDescription rootHubDescription() {
  DeviceDescription d;
  d.name = "root hub";
  d.vendor = 0x1D6B;
  d.product = 0x0002;
  d.bcdDevice = 0x0601;
  d.deviceClass = 0x09;
  d.deviceProtocol = 0x01;
  d.maxPacket0 = 64;
  d.maxPowerUnits = 0;
  d.speed = Speed::High;
  Interface hub;
  hub.cls = 0x09;
  hub.endpoints = {{0x81, kInterrupt, 4, 12}};
  d.interfaces = {hub};
  return d;
}

}  // namespace brevix::usbfs
