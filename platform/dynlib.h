// Dynamic libraries by file name.
#pragma once

#include <string>

namespace brevix::platform {

using LibraryHandle = void*;

// A name without '/' is looked up in the program's own folder first, then
// in the usual dlopen order (run paths, LD_LIBRARY_PATH, system folders);
// never in the current directory. A name with '/' is opened as given.
// Returns null on failure (see lastLibraryError()).
LibraryHandle loadLibrary(const std::string& fileName);
// The address of exported `name`, or null.
void* findSymbol(LibraryHandle library, const char* name);
// True when the handle was released.
bool freeLibrary(LibraryHandle library);
// Text of the calling thread's last failure of the three calls above.
std::string lastLibraryError();

// The folder of the running program (/proc/self/exe), ending in '/'.
std::string programFolder();

}  // namespace brevix::platform
