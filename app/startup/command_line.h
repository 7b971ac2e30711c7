// The one argument the window program takes: a file to open at start, as
// a file manager's "Open with" passes it.
#pragma once

#include <optional>
#include <string>

namespace brevix::app {

// The first argument after the program's name (what Qt leaves of the
// command line) as an absolute path: a relative one is taken from
// `startFolder`, the folder the program was started in, since the program
// then changes into its work folder. Nothing without an argument.
std::optional<std::string> FileToOpen(int argc, char** argv, const std::string& startFolder);

// The current folder, or "" when it cannot be told.
std::string CurrentFolder();

}  // namespace brevix::app
