#include "app/window/chip_controller.h"

#include <optional>

#include "app/chip/chip_types.h"
#include "app/chip/commands.h"
#include "app/chip/detection.h"
#include "app/hexview/hex_view.h"
#include "app/window/chip_texts.h"
#include "app/window/programmer_dlg.h"
#include "app/window/resource_ids.h"

namespace brevix::app {
namespace {

std::optional<ChipCommand> ChipCommandForCode(std::uint8_t code) {
  switch (code) {
    case CMD_AUTO: return ChipCommand::Auto;
    case CMD_WRITE_CHANGES: return ChipCommand::Write;
    case CMD_ERASE: return ChipCommand::Erase;
    case CMD_BURN: return ChipCommand::Burn;
    case CMD_VERIFY: return ChipCommand::Verify;
    case CMD_READ: return ChipCommand::Read;
    case CMD_EMPTY_CHECK: return ChipCommand::EmptyCheck;
    default: return std::nullopt;
  }
}

// Times one chip command in the text beside the progress bar; Auto's time
// left counts its burn and verify.
class CommandTiming {
 public:
  CommandTiming(TransferTime& time, ChipCommand command) : m_time(time) {
    if (command == ChipCommand::Auto) {
      m_time.BeginCommand({ChipStep::Erase, ChipStep::Burn, ChipStep::Verify});
    } else {
      m_time.BeginCommand();
    }
  }
  ~CommandTiming() { m_time.EndCommand(); }
  CommandTiming(const CommandTiming&) = delete;
  CommandTiming& operator=(const CommandTiming&) = delete;

 private:
  TransferTime& m_time;
};

}  // namespace

bool DialogChipImage::ImageOpen() { return m_dialog.m_image.IsOpen(); }

std::uint64_t DialogChipImage::WorkingLength() { return m_dialog.m_image.WorkingLength(); }

std::size_t DialogChipImage::ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) {
  return m_dialog.m_image.ReadWorking(offset, buffer, length);
}

std::string DialogChipImage::ChipImagePath() { return m_dialog.m_image.ChipImagePath(); }

void DialogChipImage::ReleaseChipImage() { m_dialog.m_image.ReleaseChipImage(); }

bool DialogChipImage::OpenChipImage() { return m_dialog.OpenImage(m_dialog.m_image.ChipImagePath(), false) == 1; }

bool DialogChipImage::EditModeOn() { return m_dialog.m_editMode == 1; }

void DialogChipImage::LeaveEditMode() {
  m_dialog.HexView().LeaveEditMode();
  m_reporter.LeftEditMode();
}

ChipController::ChipController(CProgrammerDlg& dialog)
    : m_dialog(dialog),
      m_reporter(dialog),
      m_host(dialog, m_reporter),
      m_image(dialog, m_reporter),
      m_commands(dialog.m_chip, m_host, m_image) {}

bool ChipController::RunCommand(std::uint8_t code) {
  if (code == CMD_DETECT_QUIET) {
    DetectQuiet();
    return true;
  }
  if (code == CMD_DETECT) {
    DetectReport();
    return true;
  }
  const std::optional<ChipCommand> command = ChipCommandForCode(code);
  if (!command) return true;
  const CommandTiming timing(m_dialog.Timing(), *command);
  return m_commands.Run(*command);
}

LinkState ChipController::ConnectChip() { return m_dialog.m_chip.Connect(m_host); }

void ChipController::CloseConnection() { m_dialog.m_chip.Close(); }

LinkState ChipController::DetectQuiet() {
  const Detection found = DetectChip(m_dialog.m_chip, m_host);
  m_reporter.QuietDetection(found);
  return found.state;
}

LinkState ChipController::DetectReport() {
  const Detection found = DetectChip(m_dialog.m_chip, m_host);
  m_reporter.ReportingDetection(found);
  return found.state;
}

// The worker shows the size after a connect, the window thread after a
// pick: one at a time, so the one that shows last read the size last.
void ChipController::ShowChipCapacity() {
  const std::lock_guard lock(m_showMutex);
  ui::WindowModel& model = m_dialog.Model();
  const std::uint32_t size = m_dialog.m_chip.ChipSize();
  ui::BatchUpdate batch(model);
  model.setCurrentItem(IDC_CHIP_TYPE, ChipTypeForSize(size).value_or(-1));
  model.setText(IDC_CHIP_CAPACITY, size != 0 ? ChipCapacityText(size) : std::string(Tr(chip_texts::kCapacityUnknown)));
}

// The user's pick is the size also of a chip that cannot tell its own.
void ChipController::PickChipType(int index) {
  const std::optional<std::uint32_t> size = ChipTypeCapacity(index);
  if (!size) return;
  m_dialog.m_chip.PickChipSize(*size);
  ShowChipCapacity();
}

}  // namespace brevix::app
