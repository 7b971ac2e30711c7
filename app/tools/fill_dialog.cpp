#include "app/tools/fill_dialog.h"

#include <algorithm>
#include <array>

#include "app/hexview/hex_view.h"
#include "app/image/file_commands.h"
#include "platform/ui/prompter.h"

namespace brevix::app {
namespace {

constexpr const char* kHexCharsMessage = N_("请输入0~F之间的16进制字符！   ");
constexpr const char* kDecimalCharsMessage = N_("请输入0~9之间的10进制字符！   ");
constexpr const char* kNotEditable = N_("文件处于非编辑模式，无法修改数据！");
constexpr const char* kFilling = N_("文件填充中...");
constexpr const char* kFilled = N_("文件填充结束...");
constexpr const char* kFillFailed = N_("文件填充失败！");
// What a message box without a caption of its own is titled.
constexpr const char* kDefaultCaption = N_("Error");
// More rows than this cannot all be shown; the image can still be burned.
constexpr std::uint32_t kFillRowLimit = 134217754;

// Writes the run in blocks of at most kFillBlockSize bytes, so a long fill needs no buffer of its
// own length. A failure part way leaves the earlier blocks written; a count of 0 writes nothing
// and succeeds.
bool WriteRun(ImageFiles& image, std::uint64_t at, std::uint64_t count, std::uint8_t value) {
  std::array<std::uint8_t, kFillBlockSize> block;
  block.fill(value);
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    if (!image.WriteWorking(at, block.data(), n)) return false;
    at += n;
    count -= n;
  }
  return true;
}

}  // namespace

bool FillWorkingCopy(ImageFiles& image, std::uint64_t address, std::uint64_t length, std::uint8_t value,
                     bool gapFirst) {
  // The address is tested first so that the subtraction cannot wrap below zero, and comparing with
  // the remainder avoids an overflowing address + length. The sum must stay below the limit: were
  // the limit 100, address 90 would take length 9 but not 10.
  if (!image.IsOpen() || address >= kImageSizeLimit || length >= kImageSizeLimit - address) return false;
  const std::uint64_t end = image.WorkingLength();
  // Bytes between the old end and the start address get 0xFF. With a working length of 0x10 and
  // address 0x18, the eight bytes 0x10 to 0x17 are written first; if that fails, the value itself
  // is not written.
  if (gapFirst && address > end && !WriteRun(image, end, address - end, 0xFF)) return false;
  return WriteRun(image, address, length, value);
}

CFillDlg::CFillDlg(DataToolsHost& host, ImageFiles& image, CHexView& view)
    : CToolDialog(N_("Fill file"), 430, 206), m_host(host), m_image(image), m_view(view) {}

std::vector<ui::Control> CFillDlg::Controls() const {
  using namespace tool_controls;
  // The labels are as wide as "Length(10sys):" in the sans face at 12 points.
  return {
      Label(N_("Addr(16sys):"), {10, 17, 124, 20}),
      Edit(IDC_FILL_ADDRESS, {138, 14, 150, 24}, 8, true, "0"),
      Label(N_("Length(10sys):"), {10, 47, 124, 20}),
      Edit(IDC_FILL_LENGTH, {138, 44, 150, 24}, 10, false, "1"),
      Label(N_("data(16sys):"), {10, 77, 124, 20}),
      Edit(IDC_FILL_VALUE, {138, 74, 150, 24}, 2, true, ""),
      Check(IDC_FILL_FROM_END, ui::ControlKind::CheckBox, N_("fill from the end"), {138, 104, 170, 22}),
      Label(N_("static："), {10, 137, 124, 20}),
      Value(IDC_FILL_PROGRESS, N_("null"), {138, 134, 282, 24}),
      Button(IDC_FILL_OK, N_("OK"), {110, 170, 80, 26}, true),
      Button(ui::IDCANCEL, N_("Cancel"), {240, 170, 80, 26}, false),
  };
}

std::vector<CheckedField> CFillDlg::CheckedFields() const {
  return {{IDC_FILL_ADDRESS, FieldChars::Hex, kHexCharsMessage},
          {IDC_FILL_LENGTH, FieldChars::Decimal, kDecimalCharsMessage},
          {IDC_FILL_VALUE, FieldChars::Hex, kHexCharsMessage}};
}

// The dialog's own text changes never come back as typing, so they are
// never checked: no flag is needed to skip them.
void CFillDlg::ShowAddress(std::uint64_t address) {
  const std::string text = HexNumberText(address);
  Model().setText(IDC_FILL_ADDRESS, text);
  const int end = static_cast<int>(text.size());
  // Puts the caret behind the last digit: 4096 shows as "1000" with the caret at 4.
  Model().setSelection(IDC_FILL_ADDRESS, ui::Selection{end, end});
}

void CFillDlg::OnControl(int id) {
  if (id != IDC_FILL_FROM_END) return;
  if (Model().isChecked(IDC_FILL_FROM_END)) {
    ShowAddress(m_image.WorkingLength());
    Model().updateControl(IDC_FILL_ADDRESS, [](ui::Control& c) { c.readOnly = true; });
  } else {
    Model().updateControl(IDC_FILL_ADDRESS, [](ui::Control& c) { c.readOnly = false; });
    Model().setText(IDC_FILL_ADDRESS, "0");
  }
}

bool CFillDlg::FieldsComplete() {
  if (Model().text(IDC_FILL_ADDRESS).empty()) {
    Warn(N_("请输入要填充数据的起始地址！   "));
  } else if (Model().text(IDC_FILL_LENGTH).empty()) {
    Warn(N_("请输入要填充数据的长度！   "));
  } else if (Model().text(IDC_FILL_VALUE).empty()) {
    Warn(N_("请输入要填充的数据！   "));
  } else {
    return true;
  }
  return false;
}

// A command greys Open while it runs; the working copy it reads must not
// change under it either.
void CFillDlg::OnOk() {
  if (m_host.CommandHoldsImage()) {
    Message(Tr(kNoOperation), Tr("Warning"), ui::MB_ICONINFORMATION);
    return;
  }
  if (!FieldsComplete()) return;
  if (!m_host.EditModeOn()) {
    Model().setText(IDC_FILL_PROGRESS, Tr(kNotEditable));
    m_host.ShowStatus(Tr(kNotEditable), true, false);
    Message(Tr(kNotEditable), Tr(kDefaultCaption), ui::MB_OK);
    return;
  }
  Fill();
}

void CFillDlg::Fill() {
  const bool fromEnd = Model().isChecked(IDC_FILL_FROM_END);
  Model().setText(IDC_FILL_PROGRESS, Tr(kFilling));
  const bool filled = FillWorkingCopy(m_image, HexFieldValue(Model().text(IDC_FILL_ADDRESS)),
                                      DecimalFieldValue(Model().text(IDC_FILL_LENGTH)),
                                      static_cast<std::uint8_t>(HexFieldValue(Model().text(IDC_FILL_VALUE))), !fromEnd);
  const char* outcome = Tr(filled ? kFilled : kFillFailed);
  Model().setText(IDC_FILL_PROGRESS, outcome);
  if (m_image.RowCount() > kFillRowLimit) {
    Message(Tr("文件过大,无法全部显示，但可以烧录！"), Tr("警告"), ui::MB_OK | ui::MB_ICONWARNING);
  }
  m_image.RecomputeSum();
  m_host.ShowSizeAndSumCode();
  m_view.UpdateScrollRange();
  if (fromEnd) ShowAddress(m_image.WorkingLength());
  m_view.RefreshView();
  m_host.ShowStatus(outcome, !filled, false);
}

}  // namespace brevix::app
