#include "comm/core/channel_table.h"

#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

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

CChannelTable::~CChannelTable() {
  // A channel still in use in another thread stays with that call: the
  // last one to leave destroys the object.
  CloseAllChannels();
}

namespace {

// Waiting for another change: its own wait for calls and its Close, with
// room to spare.
std::chrono::milliseconds ChangeWait(std::int64_t closeWaitMs) {
  return std::chrono::milliseconds(2 * closeWaitMs + 1000);
}

}  // namespace

std::int32_t CChannelTable::OpenChannel(const char* name, std::uint32_t inQueueSize,
                                        std::uint32_t outQueueSize) {
  if (name == nullptr) return kFailed;
  const std::optional<ChannelKind> kind = KindOfName(name);
  if (!kind) return kFailed;
  const TurnScope change(changes, ChangeWait(closeWaitMs));
  if (!change.held()) return kFailed;
  try {
    std::string openKey;
    std::uint16_t type = 0;
    {
      CLock<CSynchronized> guard(lock);
      type = usbType;
      openKey = std::string(name) + "_" + KeySuffix(*kind, type);
      if (openKeys.contains(openKey)) return kFailed;
      if (static_cast<std::int32_t>(channels.size()) >= maxChannels) return kFailed;
    }
    // The channel's Open runs without the table lock (lookups go on); no
    // other open, close or enumeration can run meanwhile.
    std::unique_ptr<CMiscComm> channel(NewChannel(*kind, type));
    if (!channel) return kFailed;
    const std::int32_t number = channel->Open(name, inQueueSize, outQueueSize);
    if (number < 0) return kFailed;

    const std::int32_t handle = number + HandleBase(*kind);
    if (Admit(handle, openKey, channel)) return handle;
    // Refused after its Open: what that opened must not outlive the object
    // (not every channel's destructor closes).
    channel->Close();
    return kFailed;
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
}

bool CChannelTable::Admit(std::int32_t handle, const std::string& openKey,
                          std::unique_ptr<CMiscComm>& channel) {
  CLock<CSynchronized> guard(lock);
  // A channel that answers with a number already in use would displace
  // the open one.
  if (channels.contains(handle)) return false;
  // Running out of memory at any step leaves the channel with the caller
  // and the maps as they were.
  bool keyed = false;
  try {
    channels.emplace(handle, nullptr);
    keyed = openKeys.emplace(openKey, handle).second;
    channels[handle] = std::make_shared<ChannelEntry>(std::move(channel));
    return true;
  } catch (const std::bad_alloc&) {
    channels.erase(handle);
    if (keyed) openKeys.erase(openKey);
    return false;
  }
}

std::int32_t CChannelTable::CloseChannel(std::int32_t handle) {
  const TurnScope change(changes, ChangeWait(closeWaitMs));
  if (!change.held()) return 0;
  const std::shared_ptr<ChannelEntry> entry = Lookup(handle);
  if (!entry || !entry->BeginClose()) return 0;
  if (!entry->AwaitIdle(std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(closeWaitMs))) {
    entry->AbandonClose();
    return 0;
  }
  // Nothing else can reach the channel now. Its Close may wait on other
  // threads (the serial notification window), whose calls may look
  // handles up: the table lock stays free.
  const std::int32_t result = entry->Channel()->Close();
  entry->Destroy();
  Remove(handle);
  return result;
}

ChannelUse CChannelTable::UseChannel(std::int32_t handle) {
  std::shared_ptr<ChannelEntry> entry = Lookup(handle);
  if (!entry || !entry->Enter()) return {};
  return ChannelUse(std::move(entry));
}

CMiscComm* CChannelTable::FindChannel(std::int32_t handle) {
  const std::shared_ptr<ChannelEntry> entry = Lookup(handle);
  return entry ? entry->Channel() : nullptr;
}

std::shared_ptr<ChannelEntry> CChannelTable::Lookup(std::int32_t handle) {
  CLock<CSynchronized> guard(lock);
  const auto found = channels.find(handle);
  return found == channels.end() ? nullptr : found->second;
}

void CChannelTable::Remove(std::int32_t handle) {
  CLock<CSynchronized> guard(lock);
  channels.erase(handle);
  for (auto entry = openKeys.begin(); entry != openKeys.end(); ++entry) {
    if (entry->second == handle) {
      openKeys.erase(entry);
      break;
    }
  }
}

bool CChannelTable::CloseAllChannels() {
  const TurnScope change(changes, ChangeWait(closeWaitMs));
  return change.held() && CloseAllLocked();
}

bool CChannelTable::CloseAllLocked() {
  std::vector<std::pair<std::int32_t, std::shared_ptr<ChannelEntry>>> closing;
  {
    CLock<CSynchronized> guard(lock);
    for (const auto& [handle, entry] : channels) {
      if (entry->BeginClose()) closing.emplace_back(handle, entry);
    }
  }
  for (const auto& [handle, entry] : closing) entry->CancelCalls();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeWaitMs);
  bool allClosed = true;
  std::vector<bool> idle;
  for (const auto& [handle, entry] : closing) idle.push_back(entry->AwaitIdle(until));
  for (std::size_t i = 0; i < closing.size(); ++i) {
    const auto& [handle, entry] = closing[i];
    if (!idle[i]) {
      entry->AbandonClose();
      allClosed = false;
      continue;
    }
    entry->Destroy();  // in handle order, without Close
    Remove(handle);
  }
  CLock<CSynchronized> guard(lock);
  usbType = 0;
  return allClosed;
}

std::uint16_t CChannelTable::SelectUsbType(std::uint16_t requested) {
  const TurnScope change(changes, ChangeWait(closeWaitMs));
  if (!change.held()) return 0;
  // A channel that could not be closed keeps its device: no rebuild.
  if (!CloseAllLocked()) return 0;
  const auto count = static_cast<std::uint16_t>(CountUsbDevices(requested));
  CLock<CSynchronized> guard(lock);
  if (count != 0) usbType = requested;
  return count;
}

bool CChannelTable::Turn::Take(std::chrono::milliseconds bound) {
  std::unique_lock guard(mutex_);
  if (!free_.wait_for(guard, bound, [&] { return !taken_; })) return false;
  taken_ = true;
  return true;
}

void CChannelTable::Turn::Give() {
  {
    std::lock_guard guard(mutex_);
    taken_ = false;
  }
  free_.notify_one();
}

void CChannelTable::SetCloseWait(std::chrono::milliseconds wait) { closeWaitMs = wait.count(); }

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
