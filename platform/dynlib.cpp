#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace brevix::platform {

namespace {

thread_local std::string lastError;

void *openNow(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    lastError = text ? text : "cannot load " + path;
  }
  return handle;
}

}  // namespace

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  return folder.substr(0, folder.rfind('/') + 1);
}

LibraryHandle loadLibrary(const std::string& fileName) {
  lastError.clear();
  if (fileName.empty()) {
    lastError = "empty library name";
    return nullptr;
  }
  if (fileName.find('/') != std::string::npos) return openNow(fileName);
  const std::string besideProgram = programFolder() + fileName;
  if (access(besideProgram.c_str(), F_OK) == 0) {
    if (void* handle = openNow(besideProgram)) return handle;
  }
  // The usual order: LD_LIBRARY_PATH, run paths, the system folders.
  void* handle = openNow(fileName);
  if (handle) lastError.clear();
  return handle;
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (!library || !name) {
    lastError = "no library or no symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(library, name);
  if (!address) {
    const char* text = dlerror();
    lastError = text ? text : std::string("symbol is null: ") + name;
  }
  return address;
}

bool freeLibrary(LibraryHandle library) {
  if (!library) {
    lastError = "no library";
    return false;
  }
  if (dlclose(library) != 0) {
    const char* text = dlerror();
    lastError = text ? text : "cannot free library";
    return false;
  }
  return true;
}

std::string lastLibraryError() { return lastError; }

}  // namespace brevix::platform
