// CProgrammerDlg: the main window and the one state record of the program.
// Each concern keeps its members in its own source file: set-up and message
// dispatch (programmer_dlg.cpp), status and sounds (status.cpp), command
// hand-off (command_state.cpp), hot keys (hotkeys.cpp), device changes
// (device_events.cpp), shutdown (shutdown.cpp), detection (detection.cpp),
// and the later features (file_buffer, hex_view, chip_ops, tools, modlog,
// prefs).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/device_api.h"
#include "app/progress.h"
#include "app/startup_products.h"
#include "app/worker.h"
#include "platform/file.h"
#include "platform/message_queue.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

// Link state: the result of ConnectChip.
enum : int { LINK_NONE = 0, LINK_DEVICE = 1, LINK_CHIP = 2 };

inline constexpr std::size_t kTransferBlockSize = 8192;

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

  // --- detection -----------------------------------------------------------
  int ConnectChip();
  void CloseConnection();
  int DetectQuiet();
  int DetectReport();
  void ShowChipCapacity();

  // --- message handling ----------------------------------------------------
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnCommand(int id);
  // True when the key was handled and is swallowed.
  bool OnKeyDown(unsigned key, unsigned modifiers);
  void OnClose();
  void OnExit();
  void OnSysCommand(int id);
  void OnDeviceChange(unsigned event);
  void OnSelectionChange(int id, int index);

  // --- state of the window and its worker ----------------------------------
  std::atomic<std::uint8_t> m_burning{0};
  std::atomic<std::uint8_t> m_erasing{0};
  std::atomic<std::uint8_t> m_verifying{0};
  std::atomic<std::uint8_t> m_reading{0};
  std::atomic<std::uint8_t> m_blankChecking{0};
  std::atomic<std::uint8_t> m_statusError{0};
  std::atomic<std::int32_t> m_deviceHandle{0};
  std::atomic<std::uint32_t> m_chipSize{1048576};
  DeviceFunctions m_device;
  std::string m_buttonSound = "sound/mouthsound.wav";
  std::string m_finishSound = "sound/finishsound.wav";
  std::string m_eraseSound = "sound/del.wav";
  std::array<std::uint8_t, kTransferBlockSize> m_transferBuffer{};
  CTextProgressCtrl m_progress;

  // --- state of the file buffer and hex view, read here --------------------
  std::string m_workDir;
  std::string m_chipImagePath;
  std::string m_workingCopyPath;
  std::string m_pathText = "Can drag and drop documents ...";
  std::string m_sizeText = "0";
  std::string m_editorText;
  std::atomic<bool> m_imageOpen{false};
  std::atomic<std::int32_t> m_editMode{0};
  platform::File m_workingCopy;

 private:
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
  void RunCommand(std::uint8_t code);
  void ClickIfEnabled(int id);
  void Shutdown();
  void EndDialog(int code);

  // Chip identification after a successful chip set-up.
  void IdentifyChip(int handle);

  // Later features: each lives in its own source file.
  void ResetCellMarks();
  void SetUpHexGrid();
  void SetUpScrollBar();
  void CommitEdit();
  void OnEditModeSwitch();
  void OnOpenFile();
  void OnSaveFile();
  void OnSaveFileAs();
  void SetUpLogPath();
  void OnShowModificationLog();
  void OnAddressLocation();
  void OnLookData();
  void OnFindData();
  void OnFillFile();
  void LoadPreferences();
  void ToggleNotifySound();
  void ShowSerialNumber();
  void OpenHelp();
  void ShowAbout();
  void RunAuto();
  void RunErase();
  void RunBurn();
  void RunVerify();
  void RunRead();
  void RunEmptyCheck();
  void RunFind();
  void ShowNotYetAvailable();

  StartupProducts& m_products;
  ui::WindowModel m_model;
  platform::WindowHandle m_hWnd = nullptr;
  std::unique_ptr<OperationWorker> m_worker;
  std::unique_ptr<DeviceChangeSubscription> m_deviceChanges;
  bool m_created = false;
  bool m_shutDown = false;
  bool m_ended = false;
  int m_endCode = 0;
};

}  // namespace brevix::app
