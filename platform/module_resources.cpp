/*
 * Keeps a process-wide table from module base address to the string and version tables registered
 * for it, and answers lookups from that table. The dynamic loader supplies the handles: an address
 * becomes the base of the object that holds it, and a base becomes a file path. String lookups
 * scan the registered table under the registry's mutex. Version lookups pick the module by
 * resolved path and flatten its tables into one block, which can then be queried without the
 * registry. Callers ask for the size, fill a buffer of that size, then query it.
 */
#include "platform/module_resources.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>

namespace brevix::platform {

namespace {

// Lookups read through these spans only while holding the registry's mutex. Unregistering takes
// the same mutex, so it waits for a running lookup before the library's data can go away.
struct Resources {
  std::span<const StringResource> strings;
  std::span<const VersionLanguage> version;
};

struct Registry {
  std::mutex mutex;
  std::map<ModuleHandle, Resources> modules;
};

// Never destroyed: libraries unregister from their own exit code, which
// may run after this library's statics would be gone.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// The loader lists the main program first, and a non-zero return ends the walk there.
int firstObject(dl_phdr_info* info, std::size_t, void* result) {
  *static_cast<const void**>(result) = info->dlpi_phdr;
  return 1;
}

ModuleHandle mainProgram() {
  const void* inside = nullptr;
  // The program headers are mapped as part of the program's own image, so their address leads
  // moduleOf to its base.
  dl_iterate_phdr(firstObject, &inside);
  return inside ? moduleOf(inside) : nullptr;
}

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  // A path that cannot be resolved comes back unchanged, so comparisons then work on the text as
  // given.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string readProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminator, so the string is built from the returned length; a failure
  // gives an empty path.
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string{};
}

// Backs off to the start of a UTF-8 character, so a cut never leaves half a one.
std::size_t characterBoundary(const char* text, std::size_t limit) {
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  // text[limit] is the first byte to be dropped. With the bytes 61 C3 A9 and a limit of 2, A9 is a
  // continuation byte, so the limit falls to 1, where C3 starts a character, and only 61 is kept.
  return limit;
}

constexpr char kMagic[4] = {'B', 'V', 'I', '1'};

// Block layout: magic, u32 total size, then records "path\0value\0" where
// path is "\StringFileInfo\<language>\<name>".
std::string serialise(std::span<const VersionLanguage> languages) {
  std::string records;
  for (const VersionLanguage& language : languages) {
    for (const VersionString& entry : language.strings) {
      records += std::string("\\StringFileInfo\\") + language.key + "\\" + entry.name;
      records += '\0';
      // A null value is stored as empty text, so its name is still found, with length 0.
      records += entry.value ? entry.value : "";
      records += '\0';
    }
  }
  // The total includes the 8 header bytes. One record with a 26-byte path and a 1-byte value takes
  // 27 + 2 bytes, so the total is 37.
  const auto total = static_cast<std::uint32_t>(sizeof kMagic + sizeof(std::uint32_t) + records.size());
  std::string block(kMagic, sizeof kMagic);
  block.append(reinterpret_cast<const char*>(&total), sizeof total);
  return block + records;
}

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool sameTextIgnoringCase(const char* a, std::size_t aLength, const std::string& b) {
  if (aLength != b.size()) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> versionBlockOf(const std::string& path) {
  const std::string wanted = canonical(path);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [module, resources] : r.modules) {
    // The empty test comes first to spare modules without version data the path lookup. modulePath
    // takes no registry lock, so calling it with the mutex held cannot deadlock.
    if (!resources.version.empty() && canonical(modulePath(module)) == wanted) {
      return serialise(resources.version);
    }
  }
  return std::nullopt;
}

}  // namespace

ModuleHandle moduleOf(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::string modulePath(ModuleHandle module) {
  Dl_info info{};
  // dladdr accepts any address inside an object; the base comparison refuses one that is not
  // itself a handle.
  if (!module || dladdr(module, &info) == 0 || info.dli_fbase != module) return {};
  // The program's own entry carries the name it was started by, not its file.
  if (module == mainProgram()) return readProgramPath();
  return info.dli_fname ? canonical(info.dli_fname) : std::string{};
}

bool registerModuleResources(ModuleHandle module, std::span<const StringResource> strings,
                             std::span<const VersionLanguage> version) {
  if (!module) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.modules[module] = Resources{strings, version};
  return true;
}

void unregisterModuleResources(ModuleHandle module) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.modules.erase(module);
}

int loadString(ModuleHandle module, std::uint32_t id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.modules.find(module);
  if (found == r.modules.end()) return 0;
  for (const StringResource& entry : found->second.strings) {
    // An entry with null text is passed over, so a later entry with the same id can still answer.
    if (entry.id != id || !entry.text) continue;
    std::size_t length = std::strlen(entry.text);
    if (length > static_cast<std::size_t>(size - 1)) {
      length = characterBoundary(entry.text, static_cast<std::size_t>(size - 1));
    }
    std::memcpy(buffer, entry.text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  }
  return 0;
}

std::uint32_t versionInfoSize(const std::string& path) {
  const std::optional<std::string> block = versionBlockOf(path);
  // A built block has at least its 8 header bytes, so 0 can only mean that there is none.
  return block ? static_cast<std::uint32_t>(block->size()) : 0;
}

bool versionInfo(const std::string& path, void* block, std::uint32_t size) {
  const std::optional<std::string> built = versionBlockOf(path);
  // The block is built anew on each call and may have grown since the size was asked for, so the
  // size is checked again before copying.
  if (!block || !built || built->size() > size) return false;
  std::memcpy(block, built->data(), built->size());
  return true;
}

bool queryVersionValue(const void* block, const std::string& subBlock, const char** value,
                       std::uint32_t* length) {
  if (!block || !value || !length) return false;
  const auto* bytes = static_cast<const char*>(block);
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  std::uint32_t total = 0;
  // Copied rather than read through a cast, because the caller's buffer need not be aligned for a
  // 32-bit integer.
  std::memcpy(&total, bytes + sizeof kMagic, sizeof total);
  const char* cursor = bytes + sizeof kMagic + sizeof total;
  const char* end = bytes + total;
  while (cursor < end) {
    const char* pathEnd = static_cast<const char*>(std::memchr(cursor, '\0', end - cursor));
    if (!pathEnd) return false;
    const char* text = pathEnd + 1;
    const char* textEnd = static_cast<const char*>(std::memchr(text, '\0', end - text));
    if (!textEnd) return false;
    if (sameTextIgnoringCase(cursor, static_cast<std::size_t>(pathEnd - cursor), subBlock)) {
      *value = text;
      *length = static_cast<std::uint32_t>(textEnd - text);
      return true;
    }
    // The next record starts just past the value's terminator.
    cursor = textEnd + 1;
  }
  return false;
}

}  // namespace brevix::platform
