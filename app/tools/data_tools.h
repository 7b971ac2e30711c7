// The data tools of the "AddrOp" menu (Address location, Look data, Find
// data, Fill file) and the data search the worker runs for Find. They keep,
// for the life of the main window, the search's steering and the open
// Address location windows.
#pragma once

#include "app/tools/address_dialog.h"
#include "app/tools/find_session.h"
#include "app/tools/data_tools_host.h"

namespace brevix::app {

class CHexView;
class ImageFiles;

class DataTools {
 public:
  DataTools(DataToolsHost& host, ImageFiles& image, CHexView& view);
  DataTools(const DataTools&) = delete;
  DataTools& operator=(const DataTools&) = delete;

  void OnAddressLocation();
  void OnLookData();
  void OnFindData();
  void OnFillFile();
  // CMD_FIND, on the worker: the search the Find dialog asked for.
  void RunFind();

 private:
  DataToolsHost& m_host;
  ImageFiles& m_image;
  CHexView& m_view;
  FindSession m_find;
  AddressWindows m_addressWindows;
};

}  // namespace brevix::app
