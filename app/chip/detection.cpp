// Connecting to the programmer, the two detections and the chip capacity.
#include "app/chip/chip_types.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"
#include "devices/ostrave/ostrave.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr int kDetectWriteTime = 5;

}  // namespace

int CProgrammerDlg::ConnectChip() {
  if (!m_image.IsOpen()) GrayMenuCommand(ID_LOOK_DATA);
  CloseConnection();

  int state = LINK_NONE;
  if (m_device.Enum() > 0) {
    m_deviceHandle = m_device.Open(0);
    if (m_deviceHandle >= 0 && m_device.UsbSelfTest(m_deviceHandle) != 0) state = LINK_DEVICE;
  }
  if (state == LINK_DEVICE && m_device.SetFlashInfo(m_deviceHandle, OSTRAVE_FAMILY_SPI25, 0) != 0 &&
      m_device.SetWriteTime(m_deviceHandle, kDetectWriteTime) != 0) {
    IdentifyChip(m_deviceHandle);
    EnableMenuCommand(ID_LOOK_DATA);
    state = LINK_CHIP;
  }
  return state;
}

// A failed Open leaves its negative value stored; it is closed like any
// other non-zero handle.
void CProgrammerDlg::CloseConnection() {
  const std::int32_t handle = m_deviceHandle.exchange(0);
  if (handle != 0 && m_device.Close != nullptr) m_device.Close(handle);
}

// An unknown answer leaves the user's choice: the chip still counts as
// present, with the size of the current selection.
void CProgrammerDlg::IdentifyChip(int handle) {
  int family = 0;
  int code = 0;
  if (m_device.GetFlashInfo(handle, &family, &code) == 0 || family != OSTRAVE_FAMILY_SPI25) return;
  const std::optional<int> entry = ChipTypeForSizeCode(code);
  if (!entry) return;
  m_model.setCurrentItem(IDC_CHIP_TYPE, *entry);
  ShowChipCapacity();
}

void CProgrammerDlg::ShowChipCapacity() {
  const std::optional<std::uint32_t> capacity = ChipTypeCapacity(m_model.currentItem(IDC_CHIP_TYPE));
  if (!capacity) return;
  m_chipSize = *capacity;
  m_model.setText(IDC_CHIP_CAPACITY, CapacityText(*capacity));
}

int CProgrammerDlg::DetectQuiet() {
  const int state = ConnectChip();
  CloseConnection();
  switch (state) {
    case LINK_NONE:
      ShowStatus("device not connected...", true, true);
      break;
    case LINK_DEVICE:
      ShowStatus("device connected,no chip...", true, true);
      break;
    default:
      EnableMenuCommand(ID_LOOK_DATA);
      ShowStatus("device connected，find" + SizeText(m_chipSize) + "chip", false, false);
      break;
  }
  return state;
}

int CProgrammerDlg::DetectReport() {
  const int state = ConnectChip();
  CloseConnection();
  switch (state) {
    case LINK_NONE:
      ShowStatus("device not connected...", true, false);
      ShowMessage("device not connected!    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
      break;
    case LINK_DEVICE:
      ShowStatus("device connected,chip not connected...", true, false);
      ShowMessage("device connected,chip not connected!    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
      break;
    default: {
      const std::uint32_t size = m_chipSize;
      EnableMenuCommand(ID_LOOK_DATA);
      ShowStatus("device connected，find " + SizeText(size) + " chip   ", false, false);
      ShowMessage("device connected，find     \r\nchip capa:" + SizeText(size) + " " + BitsText(size), "chip info",
                  ui::MB_OK | ui::MB_ICONINFORMATION);
      break;
    }
  }
  return state;
}

}  // namespace brevix::app
