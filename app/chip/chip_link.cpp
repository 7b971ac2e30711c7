#include "app/chip/chip_link.h"

#include "app/chip/chip_host.h"
#include "devices/ostrave/ostrave.h"

namespace brevix::app {
namespace {

constexpr int kDetectWriteTime = 5;
constexpr int kProgramWriteTime = 500;

}  // namespace

std::vector<std::string> ChipLink::Bind(const SymbolLookup& lookup) {
  return BindDeviceFunctions(lookup, m_device);
}

void ChipLink::Unbind() { m_device = DeviceFunctions{}; }

int ChipLink::Connect(ChipHost& host) {
  host.OnConnecting();
  Close();

  int state = LINK_NONE;
  if (m_device.Enum() > m_deviceIndex) {
    m_deviceHandle = m_device.Open(m_deviceIndex);
    if (m_deviceHandle >= 0 && m_device.UsbSelfTest(m_deviceHandle) != 0) state = LINK_DEVICE;
  }
  if (state == LINK_DEVICE && m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, 0) != 0 &&
      m_device.SetWriteTime(m_deviceHandle, kDetectWriteTime) != 0) {
    Identify(host);
    state = LINK_CHIP;
  }
  return state;
}

void ChipLink::Close() {
  const std::int32_t handle = m_deviceHandle.exchange(0);
  if (handle != 0 && m_device.Close != nullptr) m_device.Close(handle);
}

// An unknown answer leaves the size as it was: the chip still counts as
// present, with the size of the current selection.
void ChipLink::Identify(ChipHost& host) {
  ChipIdentity identity;
  int family = 0;
  int code = 0;
  if (m_device.GetFlashInfo(m_deviceHandle, &family, &code) != 0 && family == OSTRAVE_FAMILY_SPI25) {
    identity.typeIndex = ChipTypeForSizeCode(code);
  }
  if (identity.typeIndex) m_chipSize = *ChipTypeCapacity(*identity.typeIndex);
  host.OnChipIdentified(identity);
}

std::optional<std::size_t> ChipLink::Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  int delivered = 0;
  const int ok = m_device.Read(m_deviceHandle, buffer, static_cast<int>(count), static_cast<unsigned>(address),
                               &delivered);
  if (ok == 0 || delivered <= 0 || static_cast<std::size_t>(delivered) > count) return std::nullopt;
  return static_cast<std::size_t>(delivered);
}

std::optional<std::size_t> ChipLink::Program(std::uint64_t address, const std::uint8_t* data, std::size_t count) {
  int written = 0;
  const int ok = m_device.Program(m_deviceHandle, data, static_cast<int>(count), static_cast<unsigned>(address),
                                  &written);
  if (ok == 0 || written <= 0 || static_cast<std::size_t>(written) > count) return std::nullopt;
  return static_cast<std::size_t>(written);
}

bool ChipLink::Erase() { return m_device.InitFlash(m_deviceHandle) != 0; }

// Their results are not looked at: the program calls say whether it worked.
void ChipLink::PrepareProgramming() {
  m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, static_cast<int>(m_chipSize.load()));
  m_device.SetWriteTime(m_deviceHandle, kProgramWriteTime);
}

}  // namespace brevix::app
