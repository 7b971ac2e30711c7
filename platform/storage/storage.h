// Storage drives: drive letters, their types and bus, and volumes opened
// for the storage property query. On Linux the drives are the block
// devices attached through USB (from /sys/block), lettered from C on in
// an order that stays put while they stay in the same ports; tests add
// virtual drives at letters of their choice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/codes.h"

namespace brevix::platform::storage {

using usb::ERROR_ACCESS_DENIED;
using usb::ERROR_FILE_NOT_FOUND;
using usb::ERROR_INSUFFICIENT_BUFFER;
using usb::ERROR_INVALID_FUNCTION;
using usb::ERROR_INVALID_HANDLE;
using usb::ERROR_INVALID_PARAMETER;
using usb::ERROR_NOT_SUPPORTED;
using usb::ERROR_SUCCESS;
using usb::GENERIC_READ;
using usb::GENERIC_WRITE;
using usb::Handle;
using usb::INVALID_HANDLE_VALUE;

enum : std::uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

inline constexpr std::uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;
// The query's input: PropertyId, QueryType (32-bit each), then 4 bytes.
enum : std::uint32_t { StorageDeviceProperty = 0 };
enum : std::uint32_t { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };
enum : std::uint32_t { BusTypeUnknown = 0, BusTypeUsb = 7 };

struct DriveInfo {
  char letter = 0;  // 'C' to 'Z'; the service letters scanned drives itself
  std::uint32_t driveType = DRIVE_FIXED;
  std::uint32_t busType = BusTypeUsb;
  std::uint8_t deviceType = 0;  // SCSI peripheral type: 0 disk, 5 CD/DVD
  bool removableMedia = false;
  std::string vendor;
  std::string product;
  std::string revision;
  std::string serial;
  // The block device a volume opens; empty for a virtual drive.
  std::string node;
  // A virtual drive's volume opens only when this is set.
  bool openable = true;
};

// The present drives, in letter order.
std::vector<DriveInfo> drives();
// Bit n set: a drive at letter 'A' + n.
std::uint32_t getLogicalDrives();
// The type of the drive of a root such as "E:\"; DRIVE_NO_ROOT_DIR when the
// letter has no drive or the text is no root.
std::uint32_t getDriveType(std::string_view root);

// Opens the volume "\\?\E:" with `access`; INVALID_HANDLE_VALUE on failure,
// the reason in *error.
Handle openVolume(std::string_view volumePath, std::uint32_t access,
                  std::uint32_t* error = nullptr);
bool closeVolume(Handle volume);
// Answers IOCTL_STORAGE_QUERY_PROPERTY for StorageDeviceProperty: the
// device descriptor, cut to the output size (at least its 8-byte header).
// An error number, ERROR_SUCCESS with *returned set on success.
std::uint32_t volumeIoControl(Handle volume, std::uint32_t code, const void* input,
                              std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                              std::uint32_t* returned);

// Keeps a virtual drive present; removes it when destroyed.
class VirtualDriveRegistration {
 public:
  VirtualDriveRegistration() = default;
  ~VirtualDriveRegistration() { remove(); }
  VirtualDriveRegistration(VirtualDriveRegistration&& other) noexcept;
  VirtualDriveRegistration& operator=(VirtualDriveRegistration&& other) noexcept;
  VirtualDriveRegistration(const VirtualDriveRegistration&) = delete;
  VirtualDriveRegistration& operator=(const VirtualDriveRegistration&) = delete;

  bool registered() const { return letter_ != 0; }
  void remove();

 private:
  friend VirtualDriveRegistration registerVirtualDrive(DriveInfo drive);
  char letter_ = 0;
};

// Adds `drive` at its letter; an empty registration when the letter is
// outside C to Z or already taken by another virtual drive. Scanned drives
// move to other letters.
VirtualDriveRegistration registerVirtualDrive(DriveInfo drive);

// Where the service looks for drives: "/sys" and "/dev" unless a test points
// it at a tree of its own.
void setSystemRoots(std::string sysRoot, std::string devRoot);

}  // namespace brevix::platform::storage
