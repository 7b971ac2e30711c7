#include "platform/device_tree.h"

#include <atomic>

namespace brevix::platform {

DevInst VirtualDeviceTree::add(std::string_view name, DevInst parent) {
  std::lock_guard guard(mutex_);
  for (auto& [instance, node] : nodes_) {
    if (node.name == name) {
      node.parent = parent;
      return instance;
    }
  }
  const DevInst instance = next_++;
  nodes_.emplace(instance, Node{std::string(name), parent});
  return instance;
}

DevInst VirtualDeviceTree::find(std::string_view name) {
  std::lock_guard guard(mutex_);
  for (const auto& [instance, node] : nodes_) {
    if (node.name == name) return instance;
  }
  return 0;
}

void VirtualDeviceTree::clear() {
  std::lock_guard guard(mutex_);
  nodes_.clear();
}

bool VirtualDeviceTree::parentOf(DevInst child, DevInst* parent) {
  std::lock_guard guard(mutex_);
  const auto found = nodes_.find(child);
  if (found == nodes_.end() || found->second.parent == 0) return false;
  *parent = found->second.parent;
  return true;
}

namespace {
std::atomic<DeviceTree*> installedTree{nullptr};
}  // namespace

VirtualDeviceTree& virtualDeviceTree() {
  static VirtualDeviceTree tree;
  return tree;
}

DeviceTree& deviceTree() {
  DeviceTree* tree = installedTree.load();
  return tree != nullptr ? *tree : virtualDeviceTree();
}

void setDeviceTree(DeviceTree* tree) { installedTree.store(tree); }

std::uint32_t cmGetParent(DevInst* parent, DevInst child, std::uint32_t flags) {
  if (parent == nullptr) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  if (child == 0) return CR_INVALID_DEVNODE;
  DevInst found = 0;
  if (!deviceTree().parentOf(child, &found)) return CR_NO_SUCH_DEVNODE;
  *parent = found;
  return CR_SUCCESS;
}

void* configManagerSymbol(std::string_view name) {
  if (name == "CM_Get_Parent") return reinterpret_cast<void*>(&cmGetParent);
  return nullptr;
}

}  // namespace brevix::platform
