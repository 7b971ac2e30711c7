// The configuration-manager binding that the USB parent walk needs. Bound
// when the library loads and released when it unloads; the entry point is
// null whenever the configuration manager is not available.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/device_tree.h"

namespace brevix::comm {

class CCfgMgrLib {
 public:
  using GetParentFunction = std::uint32_t (*)(platform::DevInst* parent,
                                              platform::DevInst child, std::uint32_t flags);

  static CCfgMgrLib& Instance();

  // Never fails its caller: a missing library or entry point leaves the
  // entry point null.
  void Load();
  void Unload();
  // CM_Get_Parent, or null.
  GetParentFunction GetParent() const { return getParent_.load(); }

 private:
  std::atomic<GetParentFunction> getParent_{nullptr};
};

}  // namespace brevix::comm
