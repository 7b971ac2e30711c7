/*
 * Finds the USB drives by asking each candidate volume for its bus type, and keeps their volume
 * paths in letter order. Enumerate rebuilds the list, which Count and Get then read without
 * scanning again. A function registered at static initialization lets the device counting code
 * start this scan for the mass-storage type.
 */
#include "comm/usb/usb_channels_drive_list.h"

#include <cstring>
#include <new>

#include "comm/usb/usb_device_list.h"
#include "platform/storage/storage.h"

namespace brevix::comm {

namespace storage = platform::storage;

namespace {

// Drives that can never be USB mass storage, or that cannot be asked.
bool IsExamined(std::uint32_t driveType) {
  switch (driveType) {
    case storage::DRIVE_REMOVABLE:
    // USB hard disks commonly show up as fixed drives, so the drive type alone cannot rule these
    // out.
    case storage::DRIVE_FIXED:
    case storage::DRIVE_CDROM:
      return true;
    default:
      return false;
  }
}

bool IsUsbVolume(const std::string& volumePath, std::vector<std::uint8_t>& descriptor) {
  // The same access that the mass-storage channel asks for, so a volume that refuses it is left
  // out of the list.
  const storage::Handle volume = storage::openVolume(
      volumePath, storage::GENERIC_READ | storage::GENERIC_WRITE);
  if (volume == storage::INVALID_HANDLE_VALUE) return false;
  const StoragePropertyQuery query{storage::StorageDeviceProperty,
                                   storage::PropertyStandardQuery, {}};
  std::uint32_t returned = 0;
  const std::uint32_t error =
      storage::volumeIoControl(volume, storage::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                               sizeof query, descriptor.data(), kStorageDescriptorBufferSize,
                               &returned);
  // Closed before the reply is judged, so no return below leaves the handle open.
  storage::closeVolume(volume);
  std::uint32_t busType = storage::BusTypeUnknown;
  // The bus type ends at byte 28 + 4 = 32. The buffer is reused from drive to drive, so after a
  // shorter reply these bytes could still be those of an earlier drive.
  if (error != storage::ERROR_SUCCESS ||
      returned < kStorageDescriptorBusTypeOffset + sizeof busType) {
    return false;
  }
  std::memcpy(&busType, descriptor.data() + kStorageDescriptorBusTypeOffset, sizeof busType);
  return busType == storage::BusTypeUsb;
}

std::uint32_t ScanDrives() { return CMassStorDriveList::Instance().Enumerate(); }

// The comma expression makes the call happen while this constant is initialized; its value is not
// used.
[[maybe_unused]] const bool kDriveScanSet = (SetMassStorageDriveCounter(&ScanDrives), true);

}  // namespace

// Without a trailing backslash the path names the volume itself, not its root directory.
std::string VolumePath(char letter) { return std::string("\\\\?\\") + letter + ':'; }

CMassStorDriveList& CMassStorDriveList::Instance() {
  static CMassStorDriveList list;
  return list;
}

std::uint32_t CMassStorDriveList::Enumerate() {
  // Indexes from an earlier scan may stand for other drives after this.
  paths.clear();
  try {
    const std::uint32_t present = storage::getLogicalDrives();
    std::vector<std::uint8_t> descriptor(kStorageDescriptorBufferSize);
    // A and B are floppy letters: never examined.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      // Bit 0 stands for A, so E is tested with 1 << 4, or 0x10.
      if ((present & (1u << (letter - 'A'))) == 0) continue;
      const std::string root = std::string(1, letter) + ":\\";
      if (!IsExamined(storage::getDriveType(root))) continue;
      std::string volumePath = VolumePath(letter);
      if (IsUsbVolume(volumePath, descriptor)) paths.push_back(std::move(volumePath));
    }
  } catch (const std::bad_alloc&) {
    // Those found so far stay listed.
  }
  return static_cast<std::uint32_t>(paths.size());
}

std::int32_t CMassStorDriveList::Count() const { return static_cast<std::int32_t>(paths.size()); }

std::optional<std::string> CMassStorDriveList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return paths[static_cast<std::size_t>(index)];
}

}  // namespace brevix::comm
