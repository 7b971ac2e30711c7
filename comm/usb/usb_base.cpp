/*
 * Binds a USB channel to one device of the process-wide device list and forwards the channel's
 * requests to it. Open turns the name into a list index, hands the device the pipe identifiers of
 * the class, opens it and marks this channel as its user. That mark keeps a second channel out
 * until Close or the destructor clears it. The device belongs to the list; the channel only
 * borrows the pointer.
 */
#include "comm/usb/usb_base.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "comm/usb/usb_device_list.h"

namespace brevix::comm {

namespace {

constexpr std::size_t kPrefixLength = 3;  // "USB"
constexpr std::size_t kMinCheckedLength = 3;
constexpr std::size_t kMaxCheckedLength = 6;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool HasUsbForm(const char* name, std::size_t length) {
  // Reads three characters without looking at length, so the caller must pass a name of at least
  // kPrefixLength characters.
  for (std::size_t i = 0; i < kPrefixLength; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "USB"[i]) return false;
  }
  for (std::size_t i = kPrefixLength; i < length; ++i) {
    if (!IsDigit(name[i])) return false;
  }
  return true;
}

// The leading digits from the fourth character; a number too large for
// the index saturates, so it is simply beyond every device list.
std::int32_t LeadingNumber(const char* name, std::size_t length) {
  std::int64_t value = 0;
  for (std::size_t i = kPrefixLength; i < length && IsDigit(name[i]); ++i) {
    // The value is at most 2147483647 before this step, so the product fits in 64 bits. For
    // "USB2147483648" the last digit takes it one past the 32-bit maximum, and the check below
    // returns 2147483647.
    value = value * 10 + (name[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t UsbChannelIndex(const char* name) {
  if (name == nullptr) return -1;
  const std::size_t length = std::strlen(name);
  // Only names of 3 to 6 characters are checked for form: "usb12" gives 12 and "USB1x" gives -1. A
  // longer name goes straight to LeadingNumber, which stops at the first non-digit, so "USB0012x"
  // gives 12.
  if (length >= kMinCheckedLength && length <= kMaxCheckedLength && !HasUsbForm(name, length)) {
    return -1;
  }
  return LeadingNumber(name, length);
}

CMiscUsbComm::CMiscUsbComm(std::initializer_list<std::uint32_t> pipeIds) : pipeList(pipeIds) {}

std::int32_t CMiscUsbComm::Open(const char* name, std::uint32_t, std::uint32_t) {
  const char* shown = name != nullptr ? name : "";
  CUsbDeviceList& list = CUsbDeviceList::Instance();
  const std::int32_t index = UsbChannelIndex(shown);
  if (index < 0 || index >= list.Count()) {
    ReportOwnMessage(kMsgIllegalChannelName, shown);
    return -1;
  }
  // Kept for the messages of Close and DevIoCtrl, which name the channel by this number.
  channelNumber = index;
  CUsbComm* found = list.Get(index);
  if (found == nullptr) return -1;
  // Another spelling of an open name ("usb0" beside "USB0"): refused like
  // the name itself, before the open would close the pipes under the
  // channel that has them.
  if (found->User() != nullptr) return -1;
  device = found;
  // Must come before the device is opened, because its Open walks the identifier list.
  device->AddPipeIds(pipeList);
  if (device->Open() == 0) {
    ReportOwnMessage(kMsgOpenUsbFail, static_cast<int>(index));
    return -1;
  }
  // Set only after a successful open, so a failed one leaves the device free for other channels.
  device->SetUser(this);
  return index;
}

CMiscUsbComm::~CMiscUsbComm() {
  // Destroyed without Close: the pipes stay with the device list, and the
  // device is free for the next channel.
  if (device != nullptr && device->User() == this) device->SetUser(nullptr);
}

std::int32_t CMiscUsbComm::Close() {
  if (IsOpen() != 0) {
    const std::int32_t stopped = StopDevice();
    // The device is closed even when StopDevice failed; the failure only changes the result and
    // adds the report below.
    const std::int32_t closed = device->Close();
    // The pointer is set before the open has succeeded, so holding it does not prove that this
    // channel is the user; only its own mark is cleared.
    if (device->User() == this) device->SetUser(nullptr);
    device = nullptr;
    if (stopped != 0 && closed != 0) return 1;
  }
  ReportOwnMessage(kMsgCloseUsbFail, static_cast<int>(channelNumber));
  return 0;
}

std::int32_t CMiscUsbComm::IsOpen() { return device != nullptr && device->IsOpen() != 0 ? 1 : 0; }

std::int32_t CMiscUsbComm::Terminate() {
  const std::int32_t result = StopDevice();
  if (result == 0) ReportOwnMessage(kMsgTerminateError);
  return result;
}

std::int32_t CMiscUsbComm::DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer,
                                     std::uint32_t inSize, void* outBuffer,
                                     std::uint32_t outSize, std::uint32_t* bytesReturned,
                                     void*) {
  if (IsOpen() != 0) {
    const std::int32_t result =
        device->DevIoCtrl(ioControlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned);
    // A failed request falls through to the same report as a closed channel.
    if (result != 0) return result;
  }
  ReportOwnMessage(kMsgDeviceIoControlFail, static_cast<int>(channelNumber));
  return 0;
}

std::intptr_t CMiscUsbComm::GetDevIfWinHandle() {
  return device != nullptr ? device->Handle() : platform::usb::INVALID_HANDLE_VALUE;
}

std::int32_t CMiscUsbComm::UsbGetParentDevInst(std::int32_t levels, std::uint32_t* out) {
  return device != nullptr ? device->ParentDevInst(levels, out) : 0;
}

}  // namespace brevix::comm
