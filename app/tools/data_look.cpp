#include "app/tools/data_look.h"

#include "app/chip/chip_link.h"
#include "app/chip/worker.h"
#include "app/hexview/hex_text.h"
#include "app/hexview/hex_view.h"
#include "app/image/file_buffer.h"
#include "app/image/file_commands.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kUnknown = N_("未知");

}  // namespace

CDataLookDlg::CDataLookDlg(DataToolsHost& host, ImageFiles& image, CHexView& view, OperationWorker* worker)
    : CToolDialog(N_("Data look"), 420, 166), m_host(host), m_image(image), m_view(view), m_worker(worker) {}

std::vector<ui::Control> CDataLookDlg::Controls() const {
  using namespace tool_controls;
  // The labels are as wide as "ChipData(16sys):" in the sans face at 12 points.
  return {
      Label(N_("Addr(16sys):"), {10, 17, 142, 20}),
      Edit(IDC_LOOK_ADDRESS, {156, 14, 254, 24}, 8, true, "0"),
      Label(N_("FileData(16sys):"), {10, 47, 142, 20}),
      Value(IDC_LOOK_FILE_BYTE, N_("null"), {156, 44, 254, 24}),
      Label(N_("ChipData(16sys):"), {10, 77, 142, 20}),
      Value(IDC_LOOK_CHIP_BYTE, N_("null"), {156, 74, 254, 24}),
      Label(N_("Static:"), {10, 107, 142, 20}),
      Value(IDC_LOOK_RESULT, N_("null"), {156, 104, 254, 24}),
      Button(IDC_LOOK_OK, N_("OK"), {110, 134, 80, 26}, true),
      Button(ui::IDCANCEL, N_("Cancel"), {230, 134, 80, 26}, false),
  };
}

std::vector<CheckedField> CDataLookDlg::CheckedFields() const {
  return {{IDC_LOOK_ADDRESS, FieldChars::Hex, N_("请输入0~F之间的16进制字符！   ")}};
}

// Connecting closes whatever connection is open: while the worker runs a
// command (a burn, a detection) the press is refused, so it is not cut
// off, and the user is told as for any request refused meanwhile.
void CDataLookDlg::OnOk() {
  const std::string address = Model().text(IDC_LOOK_ADDRESS);
  if (address.empty()) {
    Warn(N_("请输入要查看的地址！   "));
    return;
  }
  if (m_worker != nullptr && !m_worker->IsIdle()) {
    Message(Tr(kNoOperation), Tr("Warning"), ui::MB_ICONINFORMATION);
    return;
  }
  Model().setText(IDC_LOOK_RESULT, "");
  const LinkState link = m_host.ConnectChip();
  const std::uint32_t at = HexFieldValue(address);
  Look look;
  LookAtImage(at, look);
  LookAtChip(at, link, look);
  m_host.CloseConnection();
  look.result += Tr("...");
  m_host.ShowStatus(Tr("查看结束..."), false, false);
  ui::BatchUpdate batch(Model());
  Model().setText(IDC_LOOK_FILE_BYTE, look.fileByte);
  Model().setText(IDC_LOOK_CHIP_BYTE, look.chipByte);
  Model().setText(IDC_LOOK_RESULT, look.result);
}

void CDataLookDlg::LookAtImage(std::uint32_t address, Look& look) {
  if (!m_image.IsOpen()) {
    look.fileByte = Tr(kUnknown);
    look.result = Tr("文件未打开");
  } else if (address < m_image.WorkingLength()) {
    std::uint8_t byte = 0;
    m_image.ReadWorking(address, &byte, 1);
    m_view.GoToAddress(address);
    look.fileByte = HexByteText(byte);
    look.result = Tr("查文件成功");
  } else {
    look.fileByte = Tr("溢出");
    look.result = Tr("文件溢出");
  }
}

void CDataLookDlg::LookAtChip(std::uint32_t address, LinkState link, Look& look) {
  if (link != LinkState::Chip) {
    look.chipByte = Tr(kUnknown);
    look.result += Tr(",设备未连接");
    return;
  }
  std::uint8_t byte = 0;
  if (!m_host.ReadChipByte(address, byte)) {
    look.chipByte = Tr(kUnknown);
    look.result += Tr(",读芯片错误");
  } else {
    look.chipByte = HexByteText(byte);
    look.result += Tr(",查芯片成功");
  }
}

}  // namespace brevix::app
