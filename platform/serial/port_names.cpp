/*
 * Turns a "COMn" name into a device path. The name is parsed strictly to a number, the number is
 * written back as the map key, and the map's entry decides the path; without one, the path is
 * built from the number. resolvePortName loads the map again on each call, while a DeviceMap kept
 * by the caller goes on using what it read.
 */
#include "platform/serial/port_names.h"

#include <cstdlib>
#include <optional>

#include "platform/ini.h"

namespace brevix::platform::serial {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithCom(std::string_view name) {
  if (name.size() < 3) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return upper(name[0]) == 'C' && upper(name[1]) == 'O' && upper(name[2]) == 'M';
}

std::optional<std::string> environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

int comPortNumber(std::string_view name) {
  if (!startsWithCom(name)) return 0;
  const std::string_view digits = name.substr(3);
  // Three digits at most keep the sum below 1000, so it cannot overflow. Refusing a leading zero
  // rules out COM0 and leaves 0 free to mean "no such name": "COM256" gives 256, "COM257" and
  // "COM07" give 0.
  if (digits.empty() || digits.size() > 3 || digits.front() == '0') return 0;
  int number = 0;
  for (char c : digits) {
    if (!isDigit(c)) return 0;
    number = number * 10 + (c - '0');
  }
  return number <= kMaxPortNumber ? number : 0;
}

std::string deviceMapPath() {
  if (auto path = environment("BREVIX_DEVICE_MAP")) return *path;
  // A relative value is passed over and HOME is tried next.
  if (auto config = environment("XDG_CONFIG_HOME"); config && config->front() == '/') {
    return *config + "/brevix/devices.ini";
  }
  if (auto home = environment("HOME")) return *home + "/.config/brevix/devices.ini";
  return {};
}

DeviceMap DeviceMap::load() {
  DeviceMap map;
  if (const std::string mapPath = deviceMapPath(); !mapPath.empty()) {
    map.file_ = IniFile::load(mapPath);
  }
  return map;
}

Status DeviceMap::resolve(std::string_view name, std::string& path) const {
  const int number = comPortNumber(name);
  if (number == 0) return detail::fail(Status::badName);
  // Built from the number, so "com3" and "Com3" both look up "COM3".
  const std::string canonical = "COM" + std::to_string(number);
  if (file_) {
    if (auto entry = file_->value("ports", canonical)) {
      if (entry->empty() || entry->front() != '/') return detail::fail(Status::badMapEntry);
      path = *entry;
      return Status::ok;
    }
  }
  path = "/dev/ttyS" + std::to_string(number - 1);
  return Status::ok;
}

Status resolvePortName(std::string_view name, std::string& path) {
  return DeviceMap::load().resolve(name, path);
}

}  // namespace brevix::platform::serial
