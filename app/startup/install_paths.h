// Where an installed program finds its data, and the work directory it
// takes when it is started outside a prepared folder (from a desktop menu,
// whose current directory is anywhere).
//
// The program works in its current directory: the product data file, the
// sounds, the user guide and the work files all live there. A folder that
// holds the product data file is a prepared one and is always kept. An
// installed program started anywhere else works in the per-user folder
// $XDG_DATA_HOME/qarm_brevix/ instead, made on first use and given the
// sounds and the user guide from <prefix>/share/qarm_brevix/; the product
// data file is the user's to put there, and without it the start-up fails
// as it does everywhere.
#pragma once

#include <optional>
#include <string>

#include "app/chip/install_layout.h"

namespace brevix::app {

// $XDG_DATA_HOME/qarm_brevix/, or $HOME/.local/share/qarm_brevix/ when
// XDG_DATA_HOME is unset, empty or relative; nothing without a home.
std::optional<std::string> UserWorkFolder();

// Makes `workFolder` and copies the sounds and the user guide from
// `dataFolder` into it. Files already there are kept, so a user's own
// sounds survive. False when the folder cannot be made or a copy failed.
bool SeedWorkFolder(const std::string& dataFolder, const std::string& workFolder);

// Chooses the work directory as described above for the program in
// `programFolder` and changes into it. Returns the folder changed into;
// nothing when the current directory stays.
std::optional<std::string> EnterWorkFolder(const std::string& programFolder);

}  // namespace brevix::app
