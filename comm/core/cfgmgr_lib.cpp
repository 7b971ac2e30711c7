/*
 * Keeps one shared atomic pointer to CM_Get_Parent, which Load looks up and Unload sets back to
 * null.
 */
#include "comm/core/cfgmgr_lib.h"

namespace brevix::comm {

CCfgMgrLib& CCfgMgrLib::Instance() {
  static constinit CCfgMgrLib library;
  return library;
}

void CCfgMgrLib::Load() {
  void* entry = platform::configManagerSymbol("CM_Get_Parent");
  getParent_.store(reinterpret_cast<GetParentFunction>(entry));
}

void CCfgMgrLib::Unload() { getParent_.store(nullptr); }

}  // namespace brevix::comm
