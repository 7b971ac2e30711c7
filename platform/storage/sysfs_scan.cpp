/*
 * Lists the disks that hang off a USB host controller by walking the sysfs block directory. Each
 * entry's link is resolved to its real device path, which shows whether it runs through USB and
 * yields the sort key; the attributes are then read from small text files. Unreadable attributes
 * become empty texts or defaults instead of errors, so a drive is still listed without them.
 */
#include "platform/storage/sysfs_scan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace brevix::platform::storage {

namespace fs = std::filesystem;

namespace {

// Takes the first line only and trims the padding around it, so "Disk    " becomes "Disk". A file
// that cannot be opened gives an empty text.
std::string readAttribute(const fs::path& file) {
  std::ifstream stream(file);
  std::string text;
  std::getline(stream, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string{} : text.substr(first);
}

// Needs at least one digit after "usb", so "usb1" matches and a plain "usb" does not.
bool isHostController(const std::string& component) {
  return component.size() > 3 && component.starts_with("usb") &&
         std::all_of(component.begin() + 3, component.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A USB device or interface below a controller: "1-1.4" or "1-1.4:1.0".
bool isUsbPort(const std::string& component) {
  return !component.empty() && component.front() >= '0' && component.front() <= '9' &&
         component.find('-') != std::string::npos;
}

struct Scanned {
  DriveInfo drive;
  std::string portKey;
  std::string name;
};

// The device path up to its deepest USB port: the same while the device
// stays in the same port, unlike the SCSI host numbers after it.
std::string portKey(const fs::path& device, bool& viaUsb) {
  viaUsb = false;
  std::string key;
  std::string upToPort;
  for (const fs::path& part : device) {
    const std::string component = part.string();
    key += component == "/" ? "" : "/" + component;
    if (isHostController(component)) viaUsb = true;
    // Overwritten at each deeper match, so the last one stays. For
    // .../usb1/1-1/1-1.4/1-1.4:1.0/host6/... the key ends at 1-1.4:1.0. Names above the controller
    // never count as ports.
    if (viaUsb && isUsbPort(component)) upToPort = key;
  }
  return upToPort;
}

// The serial number of the USB device that carries the disk.
std::string usbSerial(fs::path at) {
  std::error_code error;
  while (at.has_relative_path()) {
    // Climbs from the disk towards the root and stops at the first directory with an idVendor
    // file. That is the nearest USB device, so a hub further up is not asked for its serial.
    if (fs::exists(at / "idVendor", error)) return readAttribute(at / "serial");
    at = at.parent_path();
  }
  return {};
}

std::uint32_t driveTypeOf(std::uint8_t scsiType, bool removable) {
  // Tested first, so an optical drive stays DRIVE_CDROM even though its medium is removable.
  if (scsiType == 5) return DRIVE_CDROM;
  return removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

}  // namespace

std::vector<DriveInfo> scanUsbBlockDevices(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<Scanned> found;
  std::error_code error;
  const fs::path block = fs::path(sysRoot) / "block";
  // With the error code passed, a block directory that cannot be opened gives an empty range, and
  // so an empty list, instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(block, error)) {
    const std::string name = entry.path().filename().string();
    // The key and the USB test need the resolved path, since the entry's own path names only the
    // block directory. An entry that no longer resolves is skipped alone.
    const fs::path device = fs::canonical(entry.path(), error);
    if (error) continue;
    bool viaUsb = false;
    std::string key = portKey(device, viaUsb);
    if (!viaUsb) continue;

    Scanned scanned;
    DriveInfo& drive = scanned.drive;
    const fs::path scsi = entry.path() / "device";
    const std::string type = readAttribute(scsi / "type");
    // Anything but "5", including a missing type file, counts as a disk.
    drive.deviceType = type == "5" ? 5 : 0;
    drive.removableMedia = readAttribute(entry.path() / "removable") == "1";
    drive.driveType = driveTypeOf(drive.deviceType, drive.removableMedia);
    drive.busType = BusTypeUsb;
    drive.vendor = readAttribute(scsi / "vendor");
    drive.product = readAttribute(scsi / "model");
    drive.revision = readAttribute(scsi / "rev");
    drive.serial = usbSerial(device);
    drive.node = (fs::path(devRoot) / name).string();
    scanned.portKey = std::move(key);
    scanned.name = name;
    found.push_back(std::move(scanned));
  }
  // Directory order is unspecified, and letters are handed out in this order. The name decides
  // between disks on one port, such as the slots of a card reader. Keys compare as text, so port
  // 1-10 comes before 1-2.
  std::sort(found.begin(), found.end(), [](const Scanned& a, const Scanned& b) {
    return std::tie(a.portKey, a.name) < std::tie(b.portKey, b.name);
  });
  std::vector<DriveInfo> drives;
  for (Scanned& scanned : found) drives.push_back(std::move(scanned.drive));
  return drives;
}

}  // namespace brevix::platform::storage
