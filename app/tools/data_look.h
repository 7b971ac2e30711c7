// Data look (template 162): the byte at an address, in the image and in the
// chip. It reads the chip on the window thread, one byte through the
// device library.
#pragma once

#include <cstdint>
#include <string>

#include "app/chip/chip_link.h"
#include "app/tools/tool_dialog.h"
#include "app/tools/data_tools_host.h"

namespace brevix::app {

class CHexView;
class ImageFiles;
class OperationWorker;

enum : int {
  IDD_DATA_LOOK = 162,
  IDC_LOOK_ADDRESS = 1041,
  IDC_LOOK_FILE_BYTE = 1042,
  IDC_LOOK_CHIP_BYTE = 1043,
  IDC_LOOK_RESULT = 1044,
  IDC_LOOK_OK = 1045,
};

class CDataLookDlg final : public CToolDialog {
 public:
  // `worker` may be null (no worker runs).
  CDataLookDlg(DataToolsHost& host, ImageFiles& image, CHexView& view, OperationWorker* worker);

 protected:
  std::vector<ui::Control> Controls() const override;
  std::vector<CheckedField> CheckedFields() const override;
  int OkId() const override { return IDC_LOOK_OK; }
  void OnOk() override;

 private:
  struct Look {
    std::string fileByte;
    std::string chipByte;
    std::string result;
  };
  void LookAtImage(std::uint32_t address, Look& look);
  void LookAtChip(std::uint32_t address, LinkState link, Look& look);

  DataToolsHost& m_host;
  ImageFiles& m_image;
  CHexView& m_view;
  OperationWorker* m_worker;
};

}  // namespace brevix::app
