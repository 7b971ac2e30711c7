#include "comm/core/channel_table.h"

#include <cctype>
#include <cstring>
#include <new>
#include <optional>

#include "comm/core/channel_registry.h"

namespace brevix::comm {

namespace {

constexpr std::int32_t kFailed = -1;

// The kind named by the first three characters, compared in upper case.
std::optional<ChannelKind> KindOfName(const char* name) {
  char prefix[4] = {};
  for (int i = 0; i < 3 && name[i] != '\0'; ++i) {
    prefix[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  if (std::strcmp(prefix, "COM") == 0) return ChannelKind::serial;
  if (std::strcmp(prefix, "LPT") == 0) return ChannelKind::parallel;
  if (std::strcmp(prefix, "USB") == 0) return ChannelKind::usb;
  return std::nullopt;
}

std::int32_t HandleBase(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::serial:
      return 0;
    case ChannelKind::parallel:
      return MISC_LPT_HANDLE_BASE;
    case ChannelKind::usb:
      return MISC_USB_HANDLE_BASE;
  }
  return 0;
}

std::string KeySuffix(ChannelKind kind, std::uint16_t usbType) {
  switch (kind) {
    case ChannelKind::serial:
      return "COM";
    case ChannelKind::parallel:
      return "LPT";
    case ChannelKind::usb:
      return "UsbType" + std::to_string(usbType);
  }
  return {};
}

CMiscComm* NewChannel(ChannelKind kind, std::uint16_t usbType) {
  try {
    return CreateChannel(kind, usbType);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

CChannelTable& CChannelTable::Instance() {
  static CChannelTable table;
  return table;
}

CChannelTable::~CChannelTable() { CloseAllChannels(); }

std::int32_t CChannelTable::OpenChannel(const char* name, std::uint32_t inQueueSize,
                                        std::uint32_t outQueueSize) {
  CLock<CSynchronized> guard(lock);
  if (name == nullptr) return kFailed;
  const std::optional<ChannelKind> kind = KindOfName(name);
  if (!kind) return kFailed;
  try {
    const std::string openKey = std::string(name) + "_" + KeySuffix(*kind, usbType);
    if (openKeys.contains(openKey)) return kFailed;
    if (static_cast<std::int32_t>(channels.size()) >= maxChannels) return kFailed;

    std::unique_ptr<CMiscComm> channel(NewChannel(*kind, usbType));
    if (!channel) return kFailed;
    const std::int32_t number = channel->Open(name, inQueueSize, outQueueSize);
    if (number < 0) return kFailed;

    const std::int32_t handle = number + HandleBase(*kind);
    // A channel that answers with a number already in use would displace
    // the open one; refuse it instead.
    if (channels.contains(handle)) return kFailed;
    channels.emplace(handle, std::move(channel));
    openKeys.emplace(openKey, handle);
    return handle;
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

std::int32_t CChannelTable::CloseChannel(std::int32_t handle) {
  CLock<CSynchronized> guard(lock);
  CMiscComm* channel = FindChannel(handle);
  if (channel == nullptr) return 0;
  const std::int32_t result = channel->Close();
  channels.erase(handle);  // destroys the object
  for (auto entry = openKeys.begin(); entry != openKeys.end(); ++entry) {
    if (entry->second == handle) {
      openKeys.erase(entry);
      break;
    }
  }
  return result;
}

CMiscComm* CChannelTable::FindChannel(std::int32_t handle) {
  CLock<CSynchronized> guard(lock);
  const auto found = channels.find(handle);
  return found == channels.end() ? nullptr : found->second.get();
}

void CChannelTable::CloseAllChannels() {
  CLock<CSynchronized> guard(lock);
  for (auto& [handle, channel] : channels) channel.reset();
  channels.clear();
  openKeys.clear();
  usbType = 0;
}

std::uint16_t CChannelTable::SelectUsbType(std::uint16_t requested) {
  CLock<CSynchronized> guard(lock);
  CloseAllChannels();
  const auto count = static_cast<std::uint16_t>(CountUsbDevices(requested));
  if (count != 0) usbType = requested;
  return count;
}

std::uint16_t CChannelTable::UsbType() {
  CLock<CSynchronized> guard(lock);
  return usbType;
}

std::size_t CChannelTable::ChannelCount() {
  CLock<CSynchronized> guard(lock);
  return channels.size();
}

std::vector<std::string> CChannelTable::OpenKeys() {
  CLock<CSynchronized> guard(lock);
  std::vector<std::string> keys;
  for (const auto& entry : openKeys) keys.push_back(entry.first);
  return keys;
}

}  // namespace brevix::comm
