#include "app/chip/chip_link.h"

#include <cstdio>

#include "app/chip/chip_host.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::app {
namespace {

constexpr int kDetectWriteTime = 5;
constexpr int kProgramWriteTime = 500;

std::string SpacedJedec(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
  return text;
}

// A C text of at most `capacity` bytes that a library filled in.
std::string Bounded(const char* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != '\0') ++n;
  return std::string(text, n);
}

}  // namespace

std::string ChipNameText(const ChipIdentity& identity) {
  if (!identity.described) return "";
  const std::string id = identity.jedecId != 0 ? SpacedJedec(identity.jedecId) : "";
  if (identity.name.empty()) return id.empty() ? "unknown chip" : "unknown chip " + id;
  return id.empty() ? identity.name : identity.name + "  " + id;
}

std::string JedecText(std::uint32_t jedecId) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", jedecId & 0xFFFFFF);
  return text;
}

std::vector<std::string> ChipLink::Bind(const SymbolLookup& lookup) {
  BindDeviceExtras(lookup, m_extras);
  return BindDeviceFunctions(lookup, m_device);
}

void ChipLink::BindLike(const ChipLink& other) {
  m_device = other.m_device;
  m_extras = other.m_extras;
}

void ChipLink::Unbind() {
  m_device = DeviceFunctions{};
  m_extras = DeviceExtras{};
}

int ChipLink::Connect(ChipHost& host) {
  host.OnConnecting();
  Close();
  {
    std::lock_guard lock(m_mutex);
    m_failure = {};
  }

  int state = LINK_NONE;
  m_clockKhz = 0;
  if (m_device.Enum() > m_deviceIndex) {
    m_deviceHandle = m_device.Open(m_deviceIndex);
    if (m_deviceHandle >= 0 && m_device.UsbSelfTest(m_deviceHandle) != 0) state = LINK_DEVICE;
  }
  if (state == LINK_DEVICE) SetClock();
  ChipIdentity identity;
  if (state == LINK_DEVICE && m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, 0) != 0 &&
      m_device.SetWriteTime(m_deviceHandle, kDetectWriteTime) != 0) {
    identity = Identify();
    state = LINK_CHIP;
  }
  {
    std::lock_guard lock(m_mutex);
    m_identity = identity;
  }
  host.OnConnected(state, identity);
  return state;
}

// Before the chip is identified, so that identification already runs at
// the clock the transfers will use.
void ChipLink::SetClock() {
  if (m_extras.GetProgrammerInfo == nullptr) return;
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  if (m_extras.GetProgrammerInfo(m_deviceHandle, &info) == 0) return;
  m_clockKhz = info.spi_khz;
  const std::uint32_t wanted = m_requestedClockKhz;
  if (wanted == 0 || (info.flags & OSTRAVE_PROGRAMMER_CLOCK_SET) == 0 || m_extras.SetSpiClock == nullptr) return;
  const int set = m_extras.SetSpiClock(m_deviceHandle, static_cast<int>(wanted));
  if (set > 0) m_clockKhz = static_cast<std::uint32_t>(set);
}

void ChipLink::Close() {
  const std::int32_t handle = m_deviceHandle.exchange(0);
  if (handle != 0 && m_device.Close != nullptr) m_device.Close(handle);
}

// A code the list has no entry for leaves the size as it was: the chip
// still counts as present, with the size of the current selection. Code 0
// is the library saying that it cannot tell: then only the user's pick
// stands for the size, never a selection made for another chip.
ChipIdentity ChipLink::Identify() {
  ChipIdentity identity;
  int family = 0;
  int code = 0;
  if (m_device.GetFlashInfo(m_deviceHandle, &family, &code) != 0 && family == OSTRAVE_FAMILY_SPI25) {
    identity.typeIndex = ChipTypeForSizeCode(code);
    identity.sizeUnknown = (code & 0xFF) == 0;
  }
  if (identity.typeIndex) {
    m_chipSize = *ChipTypeCapacity(*identity.typeIndex);
    m_sizePicked = false;
  } else if (identity.sizeUnknown) {
    identity.sizePicked = m_sizePicked;
    if (!identity.sizePicked) m_chipSize = 0;
  }
  Describe(identity);
  return identity;
}

void ChipLink::Describe(ChipIdentity& identity) {
  if (m_extras.GetChipInfo == nullptr) return;
  OstraveChipInfo info{};
  info.struct_size = sizeof info;
  if (m_extras.GetChipInfo(m_deviceHandle, &info) == 0) return;
  identity.described = true;
  identity.jedecId = info.jedec_id;
  identity.name = Bounded(info.name, sizeof info.name);
  identity.size = (info.flags & OSTRAVE_CHIP_SIZE_KNOWN) != 0 ? info.size : 0;
}

void ChipLink::PickChipSize(std::uint32_t size) {
  m_chipSize = size;
  m_sizePicked = true;
}

bool ChipLink::PickBeyondReach() {
  constexpr std::uint32_t kThreeByteReach = 16u << 20;
  std::lock_guard lock(m_mutex);
  return m_identity.sizeUnknown && m_chipSize > kThreeByteReach;
}

ChipIdentity ChipLink::Identity() {
  std::lock_guard lock(m_mutex);
  return m_identity;
}

std::optional<std::size_t> ChipLink::Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  int delivered = 0;
  const int ok = m_device.Read(m_deviceHandle, buffer, static_cast<int>(count), static_cast<unsigned>(address),
                               &delivered);
  if (ok == 0 || delivered <= 0 || static_cast<std::size_t>(delivered) > count) {
    FetchFailure();
    return std::nullopt;
  }
  return static_cast<std::size_t>(delivered);
}

std::optional<std::size_t> ChipLink::Program(std::uint64_t address, const std::uint8_t* data, std::size_t count) {
  int written = 0;
  const int ok = m_device.Program(m_deviceHandle, data, static_cast<int>(count), static_cast<unsigned>(address),
                                  &written);
  if (ok == 0 || written <= 0 || static_cast<std::size_t>(written) > count) {
    FetchFailure();
    return std::nullopt;
  }
  return static_cast<std::size_t>(written);
}

bool ChipLink::Erase() {
  if (m_device.InitFlash(m_deviceHandle) != 0) return true;
  FetchFailure();
  return false;
}

// Their results are not looked at: the program calls say whether it worked.
void ChipLink::PrepareProgramming() {
  m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, static_cast<int>(m_chipSize.load()));
  m_device.SetWriteTime(m_deviceHandle, kProgramWriteTime);
}

// Asked at once: the reason belongs to the handle, which closes soon after.
DeviceFailure ChipLink::FetchFailure() {
  DeviceFailure failure;
  if (m_extras.GetLastError != nullptr) {
    char text[OSTRAVE_ERROR_TEXT_MAX] = {};
    failure.code = m_extras.GetLastError(m_deviceHandle, text, sizeof text);
    failure.text = Bounded(text, sizeof text);
  }
  std::lock_guard lock(m_mutex);
  m_failure = failure;
  return failure;
}

DeviceFailure ChipLink::LastFailure() {
  std::lock_guard lock(m_mutex);
  return m_failure;
}

bool ChipLink::FailedForProtection() { return LastFailure().code == OSTRAVE_ERROR_PROTECTED; }

}  // namespace brevix::app
