// CProgrammerDlg: the main window and the one state record of the program.
// It holds the state its parts share and routes the window's messages to
// the part that handles them; the parts do the work, each in its own
// folder: the file commands (app/image), the hex view (app/hexview), the
// data tools (app/tools), the services (app/services) and the chip
// commands (ChipController in app/window, over the engine in app/chip).
// Each concern of the window itself keeps its members in its own source
// file: the window's life (programmer_dlg.cpp), set-up
// (window_setup.cpp), message dispatch (message_dispatch.cpp), status and
// sounds (status.cpp), command hand-off (command_state.cpp), hot keys
// (hotkeys.cpp), device changes (device_events.cpp), shutdown
// (shutdown.cpp), the connect step and detections it routes to its chip
// controller (chip_connection.cpp), and the window as its other parts see
// it (part_hosts.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/chip/chip_link.h"
#include "app/chip/chip_types.h"
#include "app/chip/commands.h"
#include "app/chip/device_api.h"
#include "app/image/file_buffer.h"
#include "app/image/file_commands.h"
#include "app/hexview/hex_file_image.h"
#include "app/hexview/hex_view.h"
#include "app/buttons/icon_button.h"
#include "app/image/modlog.h"
#include "app/services/service_commands.h"
#include "app/tools/data_tools.h"
#include "app/window/chip_controller.h"
#include "app/window/part_hosts.h"
#include "app/window/progress.h"
#include "app/window/resource_ids.h"
#include "app/window/transfer_time.h"
#include "app/startup/startup_products.h"
#include "app/chip/worker.h"
#include "platform/file.h"
#include "platform/message_queue.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

class DeviceChangeSubscription;

class CProgrammerDlg {
 public:
  explicit CProgrammerDlg(StartupProducts& products);
  ~CProgrammerDlg();
  CProgrammerDlg(const CProgrammerDlg&) = delete;
  CProgrammerDlg& operator=(const CProgrammerDlg&) = delete;

  // Creates the window on the calling thread, which becomes the window
  // thread, and runs the set-up. False when the set-up ended the dialog.
  bool Create();
  // Create, then show the window modally until it ends; the end code.
  int DoModal();
  // A file that Create opens once the set-up and the first detection are
  // done, as Ctrl+O would; "" for none.
  void OpenAtStart(const std::string& path) { m_openAtStart = path; }
  bool Ended() const { return m_ended; }
  int EndCode() const { return m_endCode; }

  ui::WindowModel& Model() { return m_model; }
  platform::WindowHandle Handle() const { return m_hWnd; }
  OperationWorker& Worker() { return *m_worker; }

  // --- operations the features share -------------------------------------
  void ShowStatus(const std::string& text, bool error, bool beep);
  void PlayNotifySound(const std::string& soundFile);
  void StartCommand(std::uint8_t code);
  void GrayMenuCommand(int id);
  void EnableMenuCommand(int id);
  void DisableCommand(int id);
  void EnableCommand(int id);
  // A message box owned by the main window; the answer.
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style);

  // The time text beside the progress bar.
  TransferTime& Timing() { return m_transferTime; }

  // --- detection (chip_connection.cpp) --------------------------------------
  // The connect step of the engine (app/chip) on programmer 0.
  LinkState ConnectChip();
  void CloseConnection();
  LinkState DetectQuiet();
  LinkState DetectReport();
  void ShowChipCapacity();
  bool WorkerStopRequested();

  // --- the image and the hex view --------------------------------------------
  // 1 when the image is open; the chip read opens work file 0 with userRequest false.
  int OpenImage(const std::string& path, bool userRequest) { return m_files.OpenImage(path, userRequest); }
  CHexView& HexView() { return m_hexView; }

  // --- message handling ----------------------------------------------------
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnCommand(int id);
  // True when the key was handled and is swallowed; `repeat` for the
  // auto-repeat of a held key.
  bool OnKeyDown(unsigned key, unsigned modifiers, bool repeat = false);
  // The close box (false) or Exit(&X) (true): asks about unsaved work first.
  void OnCloseRequest(bool exitCommand);
  void OnClose();
  void OnExit();
  void OnSysCommand(int id);
  void OnDeviceChange(unsigned event);
  void OnSelectionChange(int id, int index);

  // --- state of the window and its worker ----------------------------------
  std::atomic<bool> m_burning{false};
  std::atomic<bool> m_erasing{false};
  std::atomic<bool> m_verifying{false};
  std::atomic<bool> m_reading{false};
  std::atomic<bool> m_blankChecking{false};
  std::atomic<bool> m_statusError{false};
  // The programmer the window drives (always programmer 0), starting at
  // the default type's size. The device functions, the handle and the chip
  // size are the link's; the window reads them under their own names.
  ChipLink m_chip{0, kDefaultChipSize};
  const std::atomic<std::int32_t>& m_deviceHandle = m_chip.HandleField();
  const std::atomic<std::uint32_t>& m_chipSize = m_chip.ChipSizeField();
  const DeviceFunctions& m_device = m_chip.Functions();
  std::string m_buttonSound = "sound/mouthsound.wav";
  std::string m_finishSound = "sound/finishsound.wav";
  std::string m_eraseSound = "sound/del.wav";
  CTextProgressCtrl m_progress;

  // --- state of the file buffer and hex view, read here --------------------
  std::string m_workDir;
  std::string m_editorText;
  std::atomic<bool> m_editMode{false};
  // The source file and the working copy: open state, working length, row
  // count and sum code (IsOpen, WorkingLength, RowCount, ByteSum).
  ImageFiles m_image;
  ModLog m_log;

 private:
  // The window as its parts see it.
  friend class DialogFileWindow;
  friend class DialogHexHost;
  friend class DialogDataToolsHost;
  friend class DialogServiceHost;

  bool AnyTransferRunning() const;
  void OnInitDialog();
  void AddControlsAndMenu();
  void AddSystemMenuItem();
  void SetUpWorkPaths();
  void DecorateButtons();
  void SetUpProgressBar();
  void SetUpChipTypeList();
  void SetMenuBitmaps();
  bool BindDevice();
  void StartWorker();
  // What must not change while a chip command runs is greyed, and back.
  void LockImageForCommand(bool locked);
  bool RunCommand(std::uint8_t code);
  void ClickIfEnabled(int id);
  void Shutdown();
  void EndDialog(int code);
  // Gives the buttons their hover and click sounds, or takes them away.
  void SetButtonSounds(bool on);

  // FirmOp -> Chip protection, while no chip command runs.
  void OnChipProtection();

  // The ten shaded command buttons and the edit-mode check box.
  std::vector<CShadedButton> m_commandButtons;
  CIconButton m_editModeButton;
  StartupProducts& m_products;
  ui::WindowModel m_model;
  // Between the model it writes to and the worker that drives it: it goes
  // after the worker and before the model.
  TransferTime m_transferTime{[this](const std::string& text) { m_model.setText(IDC_TRANSFER_TIME, text); }};
  platform::WindowHandle m_hWnd = nullptr;
  std::unique_ptr<OperationWorker> m_worker;
  std::unique_ptr<DeviceChangeSubscription> m_deviceChanges;
  // Opens m_openAtStart when the worker is idle, as Ctrl+O would.
  void OpenStartFile();

  std::string m_openAtStart;
  bool m_created = false;
  bool m_shutDown = false;
  bool m_ended = false;
  int m_endCode = 0;
  DialogFileWindow m_fileWindow{*this};
  // The path box and size texts live here (PathText, SizeTextShown).
  FileCommands m_files{m_image, m_log, m_model, m_fileWindow};
  // The hex view over the image; its edit-mode flag is m_editMode.
  HexFileImage m_hexImage{m_image};
  DialogHexHost m_hexHost{*this};
  CHexView m_hexView{m_model, m_hexImage, m_hexHost, m_editMode};
  // The AddrOp menu: the data search's steering and the open Address
  // location windows live here.
  DialogDataToolsHost m_dataToolsHost{*this};
  DataTools m_tools{m_dataToolsHost, m_image, m_hexView};
  // The Set and Help menus and the serial number.
  DialogServiceHost m_serviceHost{*this};
  ServiceCommands m_services{m_serviceHost, m_model, m_products};
  // The chip commands, detections and the type list.
  ChipController m_chips{*this};
};

}  // namespace brevix::app
