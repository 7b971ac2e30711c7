// The library as a module: its handle and its registered resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/module_resources.h"

namespace brevix::msg {

// Registers the string table and version block under the library's handle.
void registerOwnModule();
void unregisterOwnModule();

// The library's handle; null while it is not registered.
platform::ModuleHandle ownModule();

// Loads string `id` of `source` (null = this library) into `buffer`; empty
// when absent.
void loadModuleString(const void* source, std::uint32_t id, char* buffer, std::size_t size);
void loadOwnString(std::uint32_t id, char* buffer, std::size_t size);

}  // namespace brevix::msg
