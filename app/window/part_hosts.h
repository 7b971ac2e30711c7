// The main window as each of its parts sees it: the file commands, the hex
// view, the data tools and the services each ask the window for what they
// need through an interface of their own, and these adapters answer from
// the window's state.
#pragma once

#include "app/hexview/hex_view_host.h"
#include "app/image/file_commands.h"
#include "app/services/service_host.h"
#include "app/tools/data_tools_host.h"

namespace brevix::app {

class CProgrammerDlg;
class CHexView;

class DialogFileWindow final : public FileCommandWindow {
 public:
  explicit DialogFileWindow(CProgrammerDlg& dialog) : m_dialog(dialog) {}
  // Until a view is attached the view operations do nothing.
  void AttachHexView(CHexView* view) { m_hexView = view; }

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void EnableCommand(int id) override;
  void DisableCommand(int id) override;
  void EnableMenuCommand(int id) override;
  bool EditModeOn() const override;
  bool BurnRunning() const override;
  void CommitEdit() override;
  void DiscardEdit() override;
  void ResetView() override;
  void RefreshView() override;

 private:
  CProgrammerDlg& m_dialog;
  CHexView* m_hexView = nullptr;
};

class DialogHexHost final : public HexViewHost {
 public:
  explicit DialogHexHost(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void EnableCommand(int id) override;
  void EnableMenuCommand(int id) override;
  void GrayMenuCommand(int id) override;
  bool BurnRunning() const override;
  bool VerifyRunning() const override;
  void ShowSizeAndSumCode() override;
  void ShowSelectedByte(std::optional<std::uint64_t> offset, std::optional<std::uint8_t> value) override;

 private:
  CProgrammerDlg& m_dialog;
};

// The chosen byte as the status line's row shows it: "00000123h: 5Ah", or
// the offset alone beyond the image's end; "" while none is chosen.
std::string SelectedByteText(std::optional<std::uint64_t> offset, std::optional<std::uint8_t> value);

class DialogDataToolsHost final : public DataToolsHost {
 public:
  explicit DialogDataToolsHost(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  bool CommandHoldsImage() const override;
  bool EditModeOn() const override;
  OperationWorker* Worker() override;
  LinkState ConnectChip() override;
  bool ReadChipByte(std::uint32_t address, std::uint8_t& byte) override;
  void CloseConnection() override;
  void ShowSizeAndSumCode() override;

 private:
  CProgrammerDlg& m_dialog;
};

class DialogServiceHost final : public ServiceHost {
 public:
  explicit DialogServiceHost(CProgrammerDlg& dialog) : m_dialog(dialog) {}

  void ShowStatus(const std::string& text, bool error, bool beep) override;
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void SetButtonSounds(bool on) override;
  void RequestClock(std::uint32_t khz) override;
  bool CommandRunning() const override;
  bool ProgrammerAnswers() override;

 private:
  CProgrammerDlg& m_dialog;
};

}  // namespace brevix::app
