// What loading and unloading the library does. The shared library runs
// these from its constructor and destructor.
#pragma once

#include <string>

namespace brevix::comm {

void AttachLibrary();
void DetachLibrary();

// The log switch: key Driver of section "LOG Field" in <folder>Comm.ini,
// 0 when the file or the key is missing.
int ReadLogSwitch(const std::string& folder);

// The folder part of a path, ending in '/' (empty when there is none).
std::string FolderOf(const std::string& path);

}  // namespace brevix::comm
