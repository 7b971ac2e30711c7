#include "app/chip/chip_link.h"

#include <algorithm>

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
// More erase sizes than any chip has (4 KiB, 32 KiB, 64 KiB, a die).
constexpr int kMaxEraseSizes = 8;

using Call = DeviceCall;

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
  {
    std::lock_guard lock(m_mutex);
    m_programmer = {};
    m_openFailure = {};
  }
  LinkState state = LinkState::None;
  if (Open()) {
    const int answered = m_device.UsbSelfTest(m_deviceHandle);
    if (Logging()) Log(Call::Of("XB90T4UsbSelfTest", {{"handle", m_deviceHandle}}, answered));
    if (answered != 0) state = LinkState::Device;
  }
  if (state == LinkState::Device) SetClock();
  ChipIdentity identity;
  if (state == LinkState::Device && Force() && Announce(0) && SetWriteTime(kDetectWriteTime)) {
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

bool ChipLink::Open() {
  const int count = m_device.Enum();
  if (Logging()) Log(Call::Of("XB90T4Enum", {}, count));
  if (count <= m_deviceIndex) {
    NoteOpenFailure();
    return false;
  }
  m_deviceHandle = m_device.Open(m_deviceIndex);
  if (Logging()) Log(Call::Of("XB90T4Open", {{"index", m_deviceIndex}}, m_deviceHandle));
  if (m_deviceHandle >= 0) return true;
  NoteOpenFailure();
  return false;
}

// On the thread that called Enum or Open: the library keeps the reason per thread.
void ChipLink::NoteOpenFailure() {
  int code = 0;
  const DeviceFailure failure = FetchOpenFailure(m_extras, &code);
  if (Logging() && m_extras.GetOpenError != nullptr) Log(Call::Of("XB90T4GetOpenError", {}, code, {}, failure.text));
  std::lock_guard lock(m_mutex);
  m_openFailure = failure;
}

bool ChipLink::Announce(std::uint32_t size) {
  const int ok = m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, static_cast<int>(size));
  if (Logging()) {
    Log(Call::Of("XB90T4SetFlashInfo", {{"handle", m_deviceHandle}, {"family", OSTRAVE_FAMILY_SPI25}, {"size", size}}, ok));
  }
  return ok != 0;
}

bool ChipLink::SetWriteTime(int writeTime) {
  const int ok = m_device.SetWriteTime(m_deviceHandle, writeTime);
  if (Logging()) {
    Log(Call::Of("XB90T4SetWriteTime", {{"handle", m_deviceHandle}, {"write_time", writeTime}}, ok));
  }
  return ok != 0;
}

// A forced chip is named before the first identification.
bool ChipLink::Force() {
  if (m_forcedChip.empty()) return true;
  if (m_extras.ForceChip == nullptr) return false;
  const int ok = m_extras.ForceChip(m_deviceHandle, m_forcedChip.c_str());
  if (Logging()) Log(Call::Of("XB90T4ForceChip", {{"handle", m_deviceHandle}}, ok, {}, m_forcedChip));
  return ok != 0;
}

// Before the chip is identified, so that identification already runs at
// the clock the transfers will use.
void ChipLink::SetClock() {
  if (m_extras.GetProgrammerInfo == nullptr) return;
  OstraveProgrammerInfo info{};
  info.struct_size = sizeof info;
  const int described = m_extras.GetProgrammerInfo(m_deviceHandle, &info);
  if (Logging()) {
    Log(Call::Of("XB90T4GetProgrammerInfo", {{"handle", m_deviceHandle}}, described,
             {{"flags", info.flags}, {"spi_khz", info.spi_khz}, {"usb_vendor", info.usb_vendor},
              {"usb_product", info.usb_product}},
             LibraryText(info.name, sizeof info.name)));
  }
  if (described == 0) return;
  ProgrammerIdentity programmer{.described = true,
                                .name = LibraryText(info.name, sizeof info.name),
                                .backend = LibraryText(info.backend, sizeof info.backend),
                                .spiKhz = info.spi_khz,
                                .clockSettable = (info.flags & OSTRAVE_PROGRAMMER_CLOCK_SET) != 0,
                                .simulated = (info.flags & OSTRAVE_PROGRAMMER_SIMULATED) != 0,
                                .usbVendor = info.usb_vendor,
                                .usbProduct = info.usb_product};
  m_clockKhz = info.spi_khz;
  const std::uint32_t wanted = m_requestedClockKhz;
  if (wanted != 0 && programmer.clockSettable && m_extras.SetSpiClock != nullptr) {
    const int set = m_extras.SetSpiClock(m_deviceHandle, static_cast<int>(wanted));
    if (Logging()) {
      Log(Call::Of("XB90T4SetSpiClock", {{"handle", m_deviceHandle}, {"khz", wanted}}, set));
    }
    if (set > 0) m_clockKhz = static_cast<std::uint32_t>(set);
  }
  programmer.spiKhz = m_clockKhz;
  std::lock_guard lock(m_mutex);
  m_programmer = programmer;
}

void ChipLink::Close() {
  const std::int32_t handle = m_deviceHandle.exchange(0);
  if (handle == 0 || m_device.Close == nullptr) return;
  const int closed = m_device.Close(handle);
  if (Logging()) Log(Call::Of("XB90T4Close", {{"handle", handle}}, closed));
}

// A code that tells no size leaves the size as it was: the chip still
// counts as present, with the size it had. Code 0 is the library saying
// that it cannot tell: then only the user's pick stands for the size,
// never one that belongs to another chip.
ChipIdentity ChipLink::Identify() {
  int family = 0;
  int code = 0;
  const int told = m_device.GetFlashInfo(m_deviceHandle, &family, &code);
  if (Logging()) Log(Call::Of("XB90T4GetFlashInfo", {{"handle", m_deviceHandle}}, told, {{"family", family}, {"size_code", code}}));
  if (told != 0 && family == OSTRAVE_FAMILY_SPI25) {
    if (const std::optional<std::uint32_t> size = ChipSizeForCode(code)) {
      m_chipSize = *size;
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
  const int described = m_extras.GetChipInfo(m_deviceHandle, &info);
  if (Logging()) {
    Log(Call::Of("XB90T4GetChipInfo", {{"handle", m_deviceHandle}}, described,
             {{"jedec_id", info.jedec_id}, {"flags", info.flags}, {"page_size", info.page_size},
              {"size", static_cast<std::int64_t>(info.size)}, {"status_registers", info.status_registers},
              {"min_mv", info.min_mv}, {"max_mv", info.max_mv}},
             LibraryText(info.name, sizeof info.name)));
  }
  if (described == 0) return;
  identity.described = true;
  identity.jedecId = info.jedec_id;
  identity.name = LibraryText(info.name, sizeof info.name);
  identity.maker = LibraryText(info.maker, sizeof info.maker);
  identity.size = info.size;
  identity.pageSize = info.page_size;
  identity.flags = info.flags;
  identity.statusRegisters = static_cast<int>(info.status_registers);
  identity.minMv = info.min_mv;
  identity.maxMv = info.max_mv;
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

ProgrammerIdentity ChipLink::Programmer() {
  std::lock_guard lock(m_mutex);
  return m_programmer;
}

DeviceFailure ChipLink::OpenFailure() {
  std::lock_guard lock(m_mutex);
  return m_openFailure;
}

bool NeedsLowVoltageAdapter(const ChipIdentity& chip, const ProgrammerIdentity&) { return chip.LowVoltage(); }

void ChipLink::Log(DeviceCall call) const {
  if (m_log) m_log(call);
}

DeviceResult ChipLink::Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  int delivered = 0;
  const int ok = m_device.Read(m_deviceHandle, buffer, static_cast<int>(count), static_cast<unsigned>(address),
                               &delivered);
  if (Logging()) LogTransfer("XB90T4Read", address, count, ok, "bytes_read", delivered);
  if (ok == 0 || delivered <= 0 || static_cast<std::size_t>(delivered) > count) return Failed();
  return {.count = static_cast<std::size_t>(delivered), .failure = {}};
}

DeviceResult ChipLink::Program(std::uint64_t address, const std::uint8_t* data, std::size_t count) {
  int written = 0;
  const int ok = m_device.Program(m_deviceHandle, data, static_cast<int>(count), static_cast<unsigned>(address),
                                  &written);
  if (Logging()) LogTransfer("XB90T4Program", address, count, ok, "written", written);
  if (ok == 0 || written <= 0 || static_cast<std::size_t>(written) > count) return Failed();
  return {.count = static_cast<std::size_t>(written), .failure = {}};
}

void ChipLink::LogTransfer(const char* function, std::uint64_t address, std::size_t count, int result,
                           const char* moved, int bytes) const {
  DeviceCall call = Call::Of(function,
                         {{"handle", m_deviceHandle},
                          {"count", static_cast<std::int64_t>(count)},
                          {"address", static_cast<std::int64_t>(address)}},
                         result, {{moved, bytes}});
  call.transfer = true;
  Log(call);
}

DeviceResult ChipLink::Erase() {
  const int erased = m_device.InitFlash(m_deviceHandle);
  if (Logging()) Log(Call::Of("XB90T4InitFlash", {{"handle", m_deviceHandle}}, erased));
  if (erased != 0) return {};
  return Failed();
}

std::vector<std::uint32_t> ChipLink::EraseSizes() {
  if (!ErasesRanges()) return {};
  std::uint32_t sizes[kMaxEraseSizes] = {};
  int count = 0;
  if (m_extras.GetEraseSizes(m_deviceHandle, sizes, kMaxEraseSizes, &count) == 0) return {};
  std::vector<std::uint32_t> told(sizes, sizes + std::clamp(count, 0, kMaxEraseSizes));
  std::sort(told.begin(), told.end());
  return told;
}

DeviceResult ChipLink::EraseRange(std::uint64_t address, std::uint64_t length) {
  if (!ErasesRanges()) return {.count = 0, .failure = {.error = DeviceError::Unsupported, .text = ""}};
  if (m_extras.EraseRange(m_deviceHandle, static_cast<unsigned>(address), static_cast<unsigned>(length)) != 0) {
    return {.count = static_cast<std::size_t>(length), .failure = {}};
  }
  return Failed();
}

// Their results are not looked at: the program calls say whether it worked.
void ChipLink::PrepareProgramming() {
  Announce(m_chipSize.load());
  SetWriteTime(kProgramWriteTime);
}

DeviceResult ChipLink::Failed() {
  int code = 0;
  const DeviceFailure failure = FetchDeviceFailure(m_extras, m_deviceHandle, &code);
  if (Logging() && m_extras.GetLastError != nullptr) {
    Log(Call::Of("XB90T4GetLastError", {{"handle", m_deviceHandle}}, code, {}, failure.text));
  }
  return {.count = 0, .failure = failure};
}

}  // namespace brevix::app
