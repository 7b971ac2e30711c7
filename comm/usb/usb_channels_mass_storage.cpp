#include "comm/usb/usb_channels_mass_storage.h"

#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "comm/core/channel_registry.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/usb/usb_base.h"
#include "comm/usb/usb_channels_drive_list.h"
#include "comm/usb/usb_types.h"

namespace brevix::comm {

namespace storage = platform::storage;

namespace {

CMiscComm* NewMassStorUsbComm() { return new (std::nothrow) C_MassStorUsbComm; }

const ChannelRegistration kMassStorage{kUsbTypeMassStorage, &NewMassStorUsbComm};

// Which channel holds each drive index, so that another spelling of an open
// name ("usb0" beside "USB0") is refused before it opens a second volume.
class DriveUsers {
 public:
  static DriveUsers& Instance() {
    static DriveUsers* users = new DriveUsers;  // outlives channels torn down at exit
    return *users;
  }
  // False when another channel holds the index.
  bool Claim(std::int32_t index, const C_MassStorUsbComm* channel) {
    std::lock_guard guard(mutex_);
    return users_.try_emplace(index, channel).first->second == channel;
  }
  void Release(std::int32_t index, const C_MassStorUsbComm* channel) {
    std::lock_guard guard(mutex_);
    const auto found = users_.find(index);
    if (found != users_.end() && found->second == channel) users_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<std::int32_t, const C_MassStorUsbComm*> users_;
};

}  // namespace

C_MassStorUsbComm::~C_MassStorUsbComm() {
  // The volume stays open (only Close closes it), but the drive is free for
  // the channels of a later enumeration.
  DriveUsers::Instance().Release(channelNumber, this);
}

std::int32_t C_MassStorUsbComm::Open(const char* name, std::uint32_t, std::uint32_t) {
  const char* shown = name != nullptr ? name : "";
  const CMassStorDriveList& list = CMassStorDriveList::Instance();
  const std::int32_t index = UsbChannelIndex(shown);
  const std::optional<std::string> path = index >= 0 ? list.Get(index) : std::nullopt;
  if (!path) {
    ReportOwnMessage(kMsgIllegalChannelName, shown);
    return -1;
  }
  channelNumber = index;
  // Refused like the open name itself, without a report.
  if (!DriveUsers::Instance().Claim(index, this)) return -1;
  drive = storage::openVolume(*path, storage::GENERIC_READ | storage::GENERIC_WRITE);
  if (drive == storage::INVALID_HANDLE_VALUE) {
    DriveUsers::Instance().Release(index, this);
    ReportOwnMessage(kMsgOpenUsbFail, static_cast<int>(index));
    return -1;
  }
  return index;
}

std::int32_t C_MassStorUsbComm::Close() {
  if (IsOpen() == 0) return 1;
  const std::int32_t stopped = StopDevice();
  storage::closeVolume(drive);
  drive = storage::INVALID_HANDLE_VALUE;
  DriveUsers::Instance().Release(channelNumber, this);
  if (stopped == 0) ReportOwnMessage(kMsgCloseUsbFail, static_cast<int>(channelNumber));
  return 1;
}

std::int32_t C_MassStorUsbComm::IsOpen() {
  return drive != storage::INVALID_HANDLE_VALUE ? 1 : 0;
}

std::int32_t C_MassStorUsbComm::Terminate() {
  const std::int32_t result = StopDevice();
  if (result == 0) ReportOwnMessage(kMsgTerminateError);
  return result;
}

std::int32_t C_MassStorUsbComm::DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer,
                                          std::uint32_t inSize, void* outBuffer,
                                          std::uint32_t outSize, std::uint32_t* bytesReturned,
                                          void*) {
  // Cleared first, so that a closed drive also leaves a count of 0 for the caller.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // The open test comes first and keeps the request from being issued on an invalid handle.
  if (IsOpen() != 0 &&
      storage::volumeIoControl(drive, ioControlCode, inBuffer, inSize, outBuffer, outSize,
                               bytesReturned) == storage::ERROR_SUCCESS) {
    return 1;
  }
  ReportOwnMessage(kMsgDeviceIoControlFail, static_cast<int>(channelNumber));
  return 0;
}

}  // namespace brevix::comm
