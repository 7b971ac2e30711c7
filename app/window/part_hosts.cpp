#include "app/window/part_hosts.h"

#include "app/hexview/hex_view.h"
#include "app/language/translation.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"

namespace brevix::app {

// --- the file commands ---------------------------------------------------------

void DialogFileWindow::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogFileWindow::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogFileWindow::EnableCommand(int id) { m_dialog.EnableCommand(id); }

void DialogFileWindow::DisableCommand(int id) { m_dialog.DisableCommand(id); }

void DialogFileWindow::EnableMenuCommand(int id) { m_dialog.EnableMenuCommand(id); }

bool DialogFileWindow::EditModeOn() const { return m_dialog.m_editMode; }

bool DialogFileWindow::BurnRunning() const { return m_dialog.m_burning != 0; }

void DialogFileWindow::CommitEdit() {
  if (m_hexView != nullptr) m_hexView->CommitEdit();
}

void DialogFileWindow::DiscardEdit() {
  if (m_hexView != nullptr) m_hexView->DiscardEdit();
}

void DialogFileWindow::ResetView() {
  if (m_hexView != nullptr) m_hexView->ResetView();
}

void DialogFileWindow::RefreshView() {
  if (m_hexView != nullptr) m_hexView->RefreshView();
}

// --- the hex view ----------------------------------------------------------------

void DialogHexHost::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogHexHost::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogHexHost::EnableCommand(int id) { m_dialog.EnableCommand(id); }

void DialogHexHost::EnableMenuCommand(int id) { m_dialog.EnableMenuCommand(id); }

void DialogHexHost::GrayMenuCommand(int id) { m_dialog.GrayMenuCommand(id); }

bool DialogHexHost::BurnRunning() const { return m_dialog.m_burning != 0; }

bool DialogHexHost::VerifyRunning() const { return m_dialog.m_verifying != 0; }

void DialogHexHost::ShowSizeAndSumCode() { m_dialog.m_files.ShowSizeAndSumCode(); }

std::string SelectedByteText(std::optional<std::uint64_t> offset, std::optional<std::uint8_t> value) {
  if (!offset) return "";
  const auto at = static_cast<unsigned long long>(*offset);
  if (!value) return Format(Tr("%08llXh: beyond the end"), at);
  return Format(Tr("%08llXh: %02Xh"), at, static_cast<unsigned>(*value));
}

void DialogHexHost::ShowSelectedByte(std::optional<std::uint64_t> offset, std::optional<std::uint8_t> value) {
  m_dialog.m_model.setText(IDC_SELECTION, SelectedByteText(offset, value));
}

// --- the data tools --------------------------------------------------------------

void DialogDataToolsHost::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogDataToolsHost::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

bool DialogDataToolsHost::CommandHoldsImage() const { return !m_dialog.m_model.isEnabled(IDC_OPEN); }

bool DialogDataToolsHost::EditModeOn() const { return m_dialog.m_editMode; }

OperationWorker* DialogDataToolsHost::Worker() { return m_dialog.m_worker.get(); }

LinkState DialogDataToolsHost::ConnectChip() { return m_dialog.ConnectChip(); }

bool DialogDataToolsHost::ReadChipByte(std::uint32_t address, std::uint8_t& byte) {
  return m_dialog.m_chip.Read(address, &byte, 1).ok();
}

void DialogDataToolsHost::CloseConnection() { m_dialog.CloseConnection(); }

void DialogDataToolsHost::ShowSizeAndSumCode() { m_dialog.m_files.ShowSizeAndSumCode(); }

// --- the services ----------------------------------------------------------------

void DialogServiceHost::ShowStatus(const std::string& text, bool error, bool beep) {
  m_dialog.ShowStatus(text, error, beep);
}

int DialogServiceHost::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return m_dialog.ShowMessage(text, caption, style);
}

void DialogServiceHost::SetButtonSounds(bool on) { m_dialog.SetButtonSounds(on); }

void DialogServiceHost::RequestClock(std::uint32_t khz) { m_dialog.m_chip.RequestClock(khz); }

bool DialogServiceHost::CommandRunning() const {
  return m_dialog.AnyTransferRunning() || (m_dialog.m_worker && !m_dialog.m_worker->IsIdle());
}

bool DialogServiceHost::ProgrammerAnswers() { return m_dialog.DetectQuiet() != LinkState::None; }

}  // namespace brevix::app
