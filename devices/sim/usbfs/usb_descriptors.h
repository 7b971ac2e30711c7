// The descriptors an emulated programmer shows the host: what lsusb and
// libusb read from sysfs and from GET_DESCRIPTOR, and what the emulation
// needs of them (speed, endpoints and their packet sizes, interfaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::usbfs {

using Bytes = std::vector<std::uint8_t>;

struct Endpoint {
  std::uint8_t address = 0;     // bit 7: IN
  std::uint8_t attributes = 0;  // 2 bulk, 3 interrupt
  std::uint16_t maxPacket = 0;
  std::uint8_t interval = 0;
};

struct Interface {
  std::uint8_t number = 0;
  std::uint8_t cls = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  std::vector<Endpoint> endpoints;
  Bytes classSpecific;  // put between the interface and its endpoints
  // An interface association placed before this interface (count > 0).
  std::uint8_t associationCount = 0;
  std::uint8_t associationClass = 0, associationSubclass = 0, associationProtocol = 0;
};

enum class Speed { Full, High };

struct DeviceDescription {
  std::string name;  // for messages: "CH341A", "CH347T", ...
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t bcdUsb = 0x0200;
  std::uint16_t bcdDevice = 0;
  std::uint8_t deviceClass = 0, deviceSubclass = 0, deviceProtocol = 0;
  std::uint8_t maxPacket0 = 64;
  std::uint8_t maxPowerUnits = 50;  // 2 mA each
  Speed speed = Speed::Full;
  std::vector<Interface> interfaces;

  // The 18 bytes of the device descriptor.
  Bytes deviceDescriptor() const;
  // The configuration descriptor with all that follows it.
  Bytes configuration() const;
  // What sysfs calls "descriptors": the device descriptor, then the configuration.
  Bytes sysfsDescriptors() const;
  const Endpoint* endpoint(std::uint8_t address) const;
  const Interface* interface(int number) const;
  // The interface an endpoint belongs to, or -1.
  int interfaceOf(std::uint8_t address) const;
  int speedMbps() const { return speed == Speed::High ? 480 : 12; }
};

// A CH341A in SPI/I2C mode (1a86:5512) or with its jumper on serial (1a86:5523).
DeviceDescription ch341aDescription(bool serialMode);
// A CH347T in mode 1 (1a86:55db, SPI on interface 2) or a CH347F (1a86:55de, interface 4).
DeviceDescription ch347Description(bool ch347f);
// An FTDI MPSSE adapter: an FT232H (0403:6014, one channel), an FT2232H
// (0403:6010, two) or an FT4232H (0403:6011, four), `channels` vendor
// interfaces of one bulk pair each.
DeviceDescription ftdiDescription(std::uint16_t product, int channels);
// The bus's root hub, 1d6b:0002.
DeviceDescription rootHubDescription();

}  // namespace brevix::usbfs
