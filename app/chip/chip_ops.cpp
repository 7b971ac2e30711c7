// What the chip commands share: the connect failure report, the transfer
// calls and the progress bar.
#include "app/chip/chip_ops.h"

#include "platform/ui/prompter.h"

namespace brevix::app {

ChipCommands::ChipCommands(CProgrammerDlg& dialog, ChipImageLink& image) : m_dialog(dialog), m_image(image) {}

void ChipCommands::ReportConnectFailure(int state, bool close) {
  if (close) m_dialog.CloseConnection();
  if (state == LINK_DEVICE) {
    m_dialog.ShowStatus("device connected,chip not connected...", true, true);
    m_dialog.ShowMessage("device connected,chip not connected!   ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  } else {
    m_dialog.ShowStatus("device not connected...", true, true);
    m_dialog.ShowMessage("device not connected！    ", "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  }
}

void ChipCommands::ReportNoImage(const char* boxText, bool beep) {
  m_dialog.ShowStatus("file not opened...", true, beep);
  m_dialog.ShowMessage(boxText, "Warning", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

std::optional<std::size_t> ChipCommands::ReadBlock(std::uint64_t address, std::uint8_t* buffer, std::size_t count) {
  if (m_dialog.Worker().StopRequested()) return std::nullopt;
  int delivered = 0;
  const int ok = m_dialog.m_device.Read(m_dialog.m_deviceHandle, buffer, static_cast<int>(count),
                                        static_cast<unsigned>(address), &delivered);
  if (ok == 0 || delivered <= 0 || static_cast<std::size_t>(delivered) > count) return std::nullopt;
  return static_cast<std::size_t>(delivered);
}

std::optional<std::size_t> ChipCommands::ProgramBlock(std::uint64_t address, const std::uint8_t* data,
                                                      std::size_t count) {
  if (m_dialog.Worker().StopRequested()) return std::nullopt;
  int written = 0;
  const int ok = m_dialog.m_device.Program(m_dialog.m_deviceHandle, data, static_cast<int>(count),
                                           static_cast<unsigned>(address), &written);
  if (ok == 0 || written <= 0 || static_cast<std::size_t>(written) > count) return std::nullopt;
  return static_cast<std::size_t>(written);
}

void ChipCommands::StartProgress(const std::string& label) {
  m_dialog.m_progress.Show(true);
  m_dialog.m_progress.SetProgress(0, label + "0%");
}

void ChipCommands::ShowProgress(const std::string& label, std::uint64_t done, std::uint64_t reference) {
  const int percent = TransferPercent(done, reference);
  m_dialog.m_progress.SetProgress(percent, label + std::to_string(percent) + "%");
}

void ChipCommands::HideProgress() { m_dialog.m_progress.Show(false); }

int TransferPercent(std::uint64_t done, std::uint64_t reference) {
  if (reference == 0) return 0;
  return static_cast<int>(done * 100 / reference);
}

}  // namespace brevix::app
