#include "app/chip/chip_link.h"

#include "app/chip/chip_host.h"
#include "app/chip/chip_types.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::app {
namespace {

constexpr int kDetectWriteTime = 5;
constexpr int kProgramWriteTime = 500;
// A chip addressed with 3 bytes reaches this far: past it an address would
// wrap onto the chip's start, and a burn would overwrite it.
constexpr std::uint32_t kThreeByteReach = 16u << 20;

}  // namespace

ChipLink::ChipLink(int deviceIndex, std::uint32_t startSize) : m_deviceIndex(deviceIndex), m_chipSize(startSize) {}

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

LinkState ChipLink::Connect(ChipHost& host) {
  host.OnConnecting();
  Close();
  m_sizeUntold = false;
  m_clockKhz = 0;
  LinkState state = LinkState::None;
  if (m_device.Enum() > m_deviceIndex) {
    m_deviceHandle = m_device.Open(m_deviceIndex);
    if (m_deviceHandle >= 0 && m_device.UsbSelfTest(m_deviceHandle) != 0) state = LinkState::Device;
  }
  if (state == LinkState::Device) SetClock();
  ChipIdentity identity;
  if (state == LinkState::Device && m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, 0) != 0 &&
      m_device.SetWriteTime(m_deviceHandle, kDetectWriteTime) != 0) {
    identity = Identify();
    state = LinkState::Chip;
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

// A code that tells no size leaves the size as it was: the chip still
// counts as present, with the size it had. Code 0 is the library saying
// that it cannot tell: then only the user's pick stands for the size,
// never one that belongs to another chip.
ChipIdentity ChipLink::Identify() {
  int family = 0;
  int code = 0;
  if (m_device.GetFlashInfo(m_deviceHandle, &family, &code) != 0 && family == OSTRAVE_FAMILY_SPI25) {
    if (const std::optional<std::uint32_t> told = ChipSizeForCode(code)) {
      m_chipSize = *told;
      m_sizePicked = false;
    } else if ((code & 0xFF) == 0) {
      m_sizeUntold = true;
      if (!m_sizePicked) m_chipSize = 0;
    }
  }
  ChipIdentity identity;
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
  identity.name = LibraryText(info.name, sizeof info.name);
}

void ChipLink::PickChipSize(std::uint32_t size) {
  m_chipSize = size;
  m_sizePicked = true;
}

ChipSizeState ChipLink::SizeState() const {
  const std::uint32_t size = m_chipSize;
  if (size == 0) return ChipSizeState::Unknown;
  if (m_sizeUntold && size > kThreeByteReach) return ChipSizeState::BeyondReach;
  return ChipSizeState::Known;
}

ChipIdentity ChipLink::Identity() {
  std::lock_guard lock(m_mutex);
  return m_identity;
}

DeviceResult ChipLink::Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  int delivered = 0;
  const int ok = m_device.Read(m_deviceHandle, buffer, static_cast<int>(count), static_cast<unsigned>(address),
                               &delivered);
  if (ok == 0 || delivered <= 0 || static_cast<std::size_t>(delivered) > count) return Failed();
  return {.count = static_cast<std::size_t>(delivered), .failure = {}};
}

DeviceResult ChipLink::Program(std::uint64_t address, const std::uint8_t* data, std::size_t count) {
  int written = 0;
  const int ok = m_device.Program(m_deviceHandle, data, static_cast<int>(count), static_cast<unsigned>(address),
                                  &written);
  if (ok == 0 || written <= 0 || static_cast<std::size_t>(written) > count) return Failed();
  return {.count = static_cast<std::size_t>(written), .failure = {}};
}

DeviceResult ChipLink::Erase() {
  if (m_device.InitFlash(m_deviceHandle) != 0) return {};
  return Failed();
}

// Their results are not looked at: the program calls say whether it worked.
void ChipLink::PrepareProgramming() {
  m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, static_cast<int>(m_chipSize.load()));
  m_device.SetWriteTime(m_deviceHandle, kProgramWriteTime);
}

DeviceResult ChipLink::Failed() { return {.count = 0, .failure = FetchDeviceFailure(m_extras, m_deviceHandle)}; }

}  // namespace brevix::app
