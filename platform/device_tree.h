// The configuration manager's device tree: device instances (small
// integers, never 0) and their parents, for the parent walk of USB
// channels. The process starts with an empty virtual tree that tests and
// simulators populate; a host with real devices installs its own tree.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace brevix::platform {

using DevInst = std::uint32_t;

// Results of the configuration manager's calls.
constexpr std::uint32_t CR_SUCCESS = 0x00;
constexpr std::uint32_t CR_INVALID_POINTER = 0x03;
constexpr std::uint32_t CR_INVALID_FLAG = 0x04;
constexpr std::uint32_t CR_INVALID_DEVNODE = 0x05;
constexpr std::uint32_t CR_NO_SUCH_DEVNODE = 0x0D;

class DeviceTree {
 public:
  virtual ~DeviceTree() = default;
  // True and the parent for an instance below a root; false for a root or
  // an unknown instance.
  virtual bool parentOf(DevInst child, DevInst* parent) = 0;
};

// Nodes by name (a device path or a bus and port chain such as 1-1.4).
class VirtualDeviceTree final : public DeviceTree {
 public:
  // Adds a node under `parent` (0 for a root); its instance. Adding a name
  // again moves that node and keeps its instance.
  DevInst add(std::string_view name, DevInst parent = 0);
  // 0 when absent.
  DevInst find(std::string_view name);
  void clear();
  bool parentOf(DevInst child, DevInst* parent) override;

 private:
  struct Node {
    std::string name;
    DevInst parent;
  };
  std::mutex mutex_;
  std::map<DevInst, Node> nodes_;
  DevInst next_ = 1;
};

// The tree in force: the installed one, else the process's virtual tree.
DeviceTree& deviceTree();
VirtualDeviceTree& virtualDeviceTree();
// Installs `tree` (not owned); null restores the virtual tree.
void setDeviceTree(DeviceTree* tree);

// CM_Get_Parent over deviceTree(): CR_SUCCESS with *parent set, or
// CR_INVALID_POINTER (null parent), CR_INVALID_FLAG (flags not 0),
// CR_INVALID_DEVNODE (instance 0), CR_NO_SUCH_DEVNODE (a root or unknown).
std::uint32_t cmGetParent(DevInst* parent, DevInst child, std::uint32_t flags);

// The configuration-manager library, as loading it by name would give:
// its entry points by name ("CM_Get_Parent"), null for unknown ones.
void* configManagerSymbol(std::string_view name);

}  // namespace brevix::platform
