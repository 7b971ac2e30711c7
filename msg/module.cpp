/*
 * Registers the library's strings and version block with the platform and loads strings by module.
 * The handle is atomic, so loading takes no libraryLock(); callers that already hold that lock
 * depend on this.
 */
#include "msg/module.h"

#include <atomic>
#include <climits>

#include "msg/string_table.h"
#include "msg/version_block.h"

namespace brevix::msg {
namespace {

std::atomic<platform::ModuleHandle> handle{nullptr};

int bufferSize(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

void registerOwnModule() {
  platform::ModuleHandle self = platform::moduleOf(reinterpret_cast<const void*>(&registerOwnModule));
  platform::registerModuleResources(self, ownStringTable(), ownVersionBlock());
  // Published last, so whoever sees a handle finds the resources registered.
  handle.store(self);
}

void unregisterOwnModule() {
  // Swapping in null first makes a second call do nothing.
  platform::ModuleHandle self = handle.exchange(nullptr);
  if (self != nullptr) platform::unregisterModuleResources(self);
}

platform::ModuleHandle ownModule() { return handle.load(); }

void loadModuleString(const void* source, std::uint32_t id, char* buffer, std::size_t size) {
  if (size == 0) return;
  // Leaves an empty text when no module is registered.
  buffer[0] = '\0';
  platform::ModuleHandle module = source != nullptr ? source : ownModule();
  if (module != nullptr) platform::loadString(module, id, buffer, bufferSize(size));
}

void loadOwnString(std::uint32_t id, char* buffer, std::size_t size) {
  loadModuleString(nullptr, id, buffer, size);
}

}  // namespace brevix::msg
