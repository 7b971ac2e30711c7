// Modules (the program and its shared libraries) and their resources.
//
// A module handle is the base address of a loaded object, found from any
// address inside it. Each library registers its string table and version
// block at load (from a static constructor) and removes them at unload.
// The tables themselves are the library's own static data: the registry
// keeps pointers, not copies. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace brevix::platform {

using ModuleHandle = const void*;

// The module that holds `address` (code or data), or null.
ModuleHandle moduleOf(const void* address);
// The module's file path, absolute; empty for an unknown handle.
std::string modulePath(ModuleHandle module);

struct StringResource {
  std::uint32_t id;
  const char* text;  // UTF-8
};

struct VersionString {
  const char* name;   // "ProductVersion", "CompanyName", ...
  const char* value;
};

// One language block of the version information.
struct VersionLanguage {
  const char* key;  // language and code page in hex, e.g. "040904B0"
  std::span<const VersionString> strings;
};

// Replaces what `module` registered before. False for a null module.
bool registerModuleResources(ModuleHandle module, std::span<const StringResource> strings,
                             std::span<const VersionLanguage> version);
void unregisterModuleResources(ModuleHandle module);

// LoadString: copies string `id` of `module` into `buffer` (at most size-1
// bytes, never cutting a UTF-8 character, always terminated when size > 0)
// and returns the bytes copied; 0 with an empty buffer when absent.
int loadString(ModuleHandle module, std::uint32_t id, char* buffer, int size);

// Version information of the module loaded from `path` (a registered
// module's modulePath, compared after resolving links), as one block.
// The size is 0 when that module has no version block.
std::uint32_t versionInfoSize(const std::string& path);
// Fills `block` (of `size` bytes, from versionInfoSize); false when it is
// too small or the module has no version block.
bool versionInfo(const std::string& path, void* block, std::uint32_t size);
// Looks up "\StringFileInfo\<language>\<name>" (names match without regard
// to ASCII case) in a block from versionInfo. On success `value` points into
// the block at the terminated text and `length` is its length in bytes.
bool queryVersionValue(const void* block, const std::string& subBlock, const char** value,
                       std::uint32_t* length);

}  // namespace brevix::platform
