// What the data tools keep for the life of the main window: the steering of
// the data search and the open Address location windows.
#pragma once

#include "app/tools/address_dialog.h"
#include "app/tools/find_session.h"

namespace brevix::app {

struct DataTools {
  FindSession find;
  AddressWindows addressWindows;
};

}  // namespace brevix::app
