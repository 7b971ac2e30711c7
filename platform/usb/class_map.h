// Which USB devices carry which interface class: the setting that stands in
// for the drivers that would bind a class to a device. An INI file named by
// BREVIX_USB_MAP, else ~/.config/brevix/usb.ini:
//
//   [classes]
//   {8C77067B-0255-41E9-B5FC-6ED3ED234BB4}=1234:5678,1234:5679
//
// Vendor and product ids are hexadecimal (1 to 4 digits, an optional 0x).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"
#include "platform/usb/guid.h"

namespace brevix::platform::usb {

struct UsbId {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  friend bool operator==(const UsbId&, const UsbId&) = default;
};

// "VID:PID[,VID:PID...]", blanks around entries allowed. A malformed entry
// is left out; the others still count.
std::vector<UsbId> parseUsbIds(std::string_view text);

class ClassMap {
 public:
  static ClassMap parse(std::string_view iniText);
  // An empty map when the file cannot be read.
  static ClassMap load(const std::string& path);

  // The ids of the class's key, written with or without braces, in any case.
  std::vector<UsbId> idsFor(const Guid& interfaceClass) const;

 private:
  std::optional<platform::IniFile> file_;
};

// $BREVIX_USB_MAP, else $HOME/.config/brevix/usb.ini; empty without either.
std::string classMapPath();

}  // namespace brevix::platform::usb
