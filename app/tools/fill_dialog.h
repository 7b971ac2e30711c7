// Fill file (template 163): writes one byte value over a range of the
// working copy, or appends it at its end.
#pragma once

#include <cstdint>

#include "app/image/file_buffer.h"
#include "app/tools/tool_dialog.h"
#include "app/tools/data_tools_host.h"

namespace brevix::app {

class CHexView;

enum : int {
  IDD_FILL_FILE = 163,
  IDC_FILL_ADDRESS = 1036,
  IDC_FILL_LENGTH = 1037,
  IDC_FILL_VALUE = 1038,
  IDC_FILL_OK = 1039,
  IDC_FILL_PROGRESS = 1040,
  IDC_FILL_FROM_END = 1063,
};

inline constexpr std::size_t kFillBlockSize = 8192;

// Writes `length` bytes `value` at `address`; with `gapFirst`, an address
// beyond the end is reached through 0xFF bytes first (length 0 included).
// False when nothing or only part could be written; a fill that would take
// the image to kImageSizeLimit writes nothing.
bool FillWorkingCopy(ImageFiles& image, std::uint64_t address, std::uint64_t length, std::uint8_t value,
                     bool gapFirst);

class CFillDlg final : public CToolDialog {
 public:
  CFillDlg(DataToolsHost& host, ImageFiles& image, CHexView& view);

 protected:
  std::vector<ui::Control> Controls() const override;
  std::vector<CheckedField> CheckedFields() const override;
  int OkId() const override { return IDC_FILL_OK; }
  void OnOk() override;
  void OnControl(int id) override;

 private:
  bool FieldsComplete();
  void ShowAddress(std::uint64_t address);
  void Fill();

  DataToolsHost& m_host;
  ImageFiles& m_image;
  CHexView& m_view;
};

}  // namespace brevix::app
