/*
 * Turns the setting's text into vendor and product id pairs for one interface class. A ClassMap
 * holds the parsed INI data; idsFor looks up the class's key under "classes" and passes the value
 * to parseUsbIds, which splits it at commas and keeps the entries that parse. classMapPath picks
 * the file from the environment and is separate from load, so a caller joins the two.
 */
#include "platform/usb/class_map.h"

#include <cstdlib>

namespace brevix::platform::usb {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The four-digit limit keeps the shifts below within 16 bits: "0x1a2" loses its prefix, then
// builds up as 0x1, 0x1A, 0x1A2.
std::optional<std::uint16_t> parseHexId(std::string_view text) {
  text = trim(text);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

std::optional<UsbId> parseUsbId(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto vendor = parseHexId(entry.substr(0, colon));
  // A second colon stays in this part and fails as a non-hex character, so "1234:5678:9" gives
  // nothing.
  const auto product = parseHexId(entry.substr(colon + 1));
  if (!vendor || !product) return std::nullopt;
  return UsbId{*vendor, *product};
}

}  // namespace

std::vector<UsbId> parseUsbIds(std::string_view text) {
  std::vector<UsbId> ids;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr takes all the rest, so the last entry is handled before the loop
    // ends.
    if (const auto id = parseUsbId(text.substr(0, comma))) ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

ClassMap ClassMap::parse(std::string_view iniText) {
  ClassMap map;
  map.file_ = platform::IniFile::parse(iniText);
  return map;
}

ClassMap ClassMap::load(const std::string& path) {
  ClassMap map;
  if (!path.empty()) map.file_ = platform::IniFile::load(path);
  return map;
}

std::vector<UsbId> ClassMap::idsFor(const Guid& interfaceClass) const {
  if (!file_) return {};
  const std::string braced = interfaceClass.format();
  auto value = file_->value("classes", braced);
  // The braced form has 38 characters; the 36 from offset 1 are the same GUID without braces.
  if (!value) value = file_->value("classes", std::string_view(braced).substr(1, 36));
  return value ? parseUsbIds(*value) : std::vector<UsbId>{};
}

std::string classMapPath() {
  // A variable that is set but empty counts as unset.
  if (const char* named = std::getenv("BREVIX_USB_MAP"); named != nullptr && *named != '\0') {
    return named;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/brevix/usb.ini";
  }
  return {};
}

}  // namespace brevix::platform::usb
