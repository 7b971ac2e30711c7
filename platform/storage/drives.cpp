/*
 * Gives drives their letters and serves volumes opened on them. Each lookup builds the letter map
 * afresh, from the registered virtual drives plus a scan of the USB block devices, so nothing
 * about scanned drives is cached. An opened volume goes into a handle table together with a copy
 * of its drive's data, and property queries are answered from that copy. The registry and the
 * table each have their own mutex.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/storage/device_descriptor.h"
#include "platform/storage/storage.h"
#include "platform/storage/sysfs_scan.h"

namespace brevix::platform::storage {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDriveLetter(char c) { return c >= 'C' && c <= 'Z'; }

// The mutex guards the other three members; code outside this struct takes it before touching
// them.
struct Registry {
  std::mutex mutex;
  std::map<char, DriveInfo> virtualDrives;
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::map<char, DriveInfo> lettered() {
  std::map<char, DriveInfo> byLetter;
  std::string sysRoot;
  std::string devRoot;
  {
    // Only the copying happens under the lock. The scan below reads the file system and would
    // otherwise hold up registrations.
    std::lock_guard guard(registry().mutex);
    byLetter = registry().virtualDrives;
    sysRoot = registry().sysRoot;
    devRoot = registry().devRoot;
  }
  // Virtual drives keep their letters and scanned ones fill the gaps in scan order: with a virtual
  // drive at D, two scanned drives get C and E.
  char next = 'C';
  for (DriveInfo& drive : scanUsbBlockDevices(sysRoot, devRoot)) {
    while (isDriveLetter(next) && byLetter.contains(next)) ++next;
    if (!isDriveLetter(next)) break;  // more drives than letters
    drive.letter = next;
    byLetter.emplace(next, std::move(drive));
  }
  return byLetter;
}

std::optional<DriveInfo> driveAt(char letter) {
  auto byLetter = lettered();
  const auto found = byLetter.find(upper(letter));
  if (found == byLetter.end()) return std::nullopt;
  // Moving out is fine because the map is a local copy.
  return std::move(found->second);
}

// "\\?\E:" (or "\\.\E:"), any case.
std::optional<char> volumeLetter(std::string_view path) {
  // The letter's range is not checked here; a character outside C to Z simply finds no drive in
  // driveAt.
  if (path.size() != 6 || path[0] != '\\' || path[1] != '\\' || (path[2] != '?' && path[2] != '.') ||
      path[3] != '\\' || path[5] != ':') {
    return std::nullopt;
  }
  return upper(path[4]);
}

// Copying a Volume copies the bare descriptor number. The table that holds it does the closing, in
// remove or at its destruction.
struct Volume {
  DriveInfo drive;
  int fd = -1;
};

class VolumeTable {
 public:
  ~VolumeTable() {
    for (auto& [handle, volume] : volumes_) {
      if (volume.fd >= 0) ::close(volume.fd);
    }
  }
  Handle add(Volume volume) {
    std::lock_guard guard(mutex_);
    const Handle handle = next_++;
    volumes_.emplace(handle, std::move(volume));
    return handle;
  }
  std::optional<DriveInfo> drive(Handle handle) {
    std::lock_guard guard(mutex_);
    const auto found = volumes_.find(handle);
    if (found == volumes_.end()) return std::nullopt;
    // Returns a copy, so the caller can go on using it after the lock is released, even if another
    // thread closes the handle.
    return found->second.drive;
  }
  bool remove(Handle handle) {
    std::lock_guard guard(mutex_);
    const auto found = volumes_.find(handle);
    if (found == volumes_.end()) return false;
    // Closed under the lock and erased in the same step, so a second remove of the handle finds
    // nothing and cannot close the descriptor twice.
    if (found->second.fd >= 0) ::close(found->second.fd);
    volumes_.erase(found);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<Handle, Volume> volumes_;
  Handle next_ = 0x20000;  // apart from USB handles, never reused
};

VolumeTable& volumes() {
  static VolumeTable table;
  return table;
}

std::uint32_t openError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_FILE_NOT_FOUND;
  }
}

std::uint32_t readLe32(const void* bytes, std::size_t at) {
  std::uint32_t value = 0;
  // memcpy, since the caller's input buffer need not be aligned for a 32-bit read.
  std::memcpy(&value, static_cast<const std::uint8_t*>(bytes) + at, sizeof value);
  return value;  // little-endian hosts only, as the records themselves
}

}  // namespace

std::vector<DriveInfo> drives() {
  std::vector<DriveInfo> list;
  for (auto& [letter, drive] : lettered()) list.push_back(std::move(drive));
  return list;
}

std::uint32_t getLogicalDrives() {
  std::uint32_t mask = 0;
  // Drives at C and E give bits 2 and 4, a mask of 0x14.
  for (const auto& [letter, drive] : lettered()) mask |= 1u << (letter - 'A');
  return mask;
}

std::uint32_t getDriveType(std::string_view root) {
  // Accepts exactly "E:" and "E:\"; a longer path is no root.
  if (root.size() < 2 || root[1] != ':' || root.size() > 3 || (root.size() == 3 && root[2] != '\\')) {
    return DRIVE_NO_ROOT_DIR;
  }
  const auto drive = driveAt(root[0]);
  return drive ? drive->driveType : DRIVE_NO_ROOT_DIR;
}

// Every failure is collected in `result` first, so *error is written on success too, with
// ERROR_SUCCESS. A virtual drive has no node and gets a handle with fd -1.
Handle openVolume(std::string_view volumePath, std::uint32_t access, std::uint32_t* error) {
  std::uint32_t result = ERROR_SUCCESS;
  Volume volume;
  const auto letter = volumeLetter(volumePath);
  const auto drive = letter ? driveAt(*letter) : std::nullopt;
  if (!drive) {
    result = ERROR_FILE_NOT_FOUND;
  } else if (drive->node.empty()) {
    if (!drive->openable) result = ERROR_ACCESS_DENIED;
  } else {
    const bool write = (access & GENERIC_WRITE) != 0;
    // Access with neither flag set, as for a pure property query, still opens the node for
    // reading.
    const bool read = (access & GENERIC_READ) != 0 || !write;
    const int mode = write && read ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    // Non-blocking, so a drive without a medium still opens, as a volume
    // of an empty card reader does.
    volume.fd = ::open(drive->node.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    if (volume.fd < 0) result = openError(errno);
  }
  if (error != nullptr) *error = result;
  if (result != ERROR_SUCCESS) return INVALID_HANDLE_VALUE;
  volume.drive = *drive;
  return volumes().add(std::move(volume));
}

bool closeVolume(Handle volume) { return volumes().remove(volume); }

std::uint32_t volumeIoControl(Handle volume, std::uint32_t code, const void* input,
                              std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                              std::uint32_t* returned) {
  // Zeroed before any check, so each failure, and the exists query that yields no data, reports 0
  // bytes.
  if (returned != nullptr) *returned = 0;
  // The data is from the time of opening: the query still answers after the drive has gone, until
  // the handle is closed.
  const auto drive = volumes().drive(volume);
  if (!drive) return ERROR_INVALID_HANDLE;
  if (code != IOCTL_STORAGE_QUERY_PROPERTY) return ERROR_INVALID_FUNCTION;
  if (input == nullptr || inputSize < 8) return ERROR_INVALID_PARAMETER;
  if (readLe32(input, 0) != StorageDeviceProperty) return ERROR_NOT_SUPPORTED;
  const std::uint32_t queryType = readLe32(input, 4);
  if (queryType == PropertyExistsQuery) return ERROR_SUCCESS;
  if (queryType != PropertyStandardQuery) return ERROR_INVALID_PARAMETER;
  return copyDescriptor(deviceDescriptor(*drive), output, outputSize, returned);
}

VirtualDriveRegistration::VirtualDriveRegistration(VirtualDriveRegistration&& other) noexcept
    : letter_(std::exchange(other.letter_, 0)) {}

VirtualDriveRegistration& VirtualDriveRegistration::operator=(
    VirtualDriveRegistration&& other) noexcept {
  if (this != &other) {
    // Drops the drive held so far; overwriting the letter alone would leave that drive registered
    // with no owner.
    remove();
    letter_ = std::exchange(other.letter_, 0);
  }
  return *this;
}

void VirtualDriveRegistration::remove() {
  // Letter 0 marks an empty, moved-from or already removed registration, so repeated calls and the
  // destructor do nothing.
  if (letter_ == 0) return;
  std::lock_guard guard(registry().mutex);
  registry().virtualDrives.erase(std::exchange(letter_, 0));
}

VirtualDriveRegistration registerVirtualDrive(DriveInfo drive) {
  VirtualDriveRegistration registration;
  drive.letter = upper(drive.letter);
  // An empty node is what makes openVolume treat the drive as virtual, so a node given by the
  // caller must not survive.
  drive.node.clear();
  if (!isDriveLetter(drive.letter)) return registration;
  std::lock_guard guard(registry().mutex);
  const char letter = drive.letter;
  // emplace leaves an existing entry alone. The registration then stays empty, and its destructor
  // cannot remove the other owner's drive.
  if (registry().virtualDrives.emplace(letter, std::move(drive)).second) {
    registration.letter_ = letter;
  }
  return registration;
}

void setSystemRoots(std::string sysRoot, std::string devRoot) {
  // Takes effect with the next lookup, as lettered copies the roots on each call. Volumes already
  // open are not touched.
  std::lock_guard guard(registry().mutex);
  registry().sysRoot = std::move(sysRoot);
  registry().devRoot = std::move(devRoot);
}

}  // namespace brevix::platform::storage
