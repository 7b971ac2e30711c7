// The files of one drop, handed to the owner with UI_DROP_FILES. A handle
// is looked up, never dereferenced, so a stale or doubled release is
// harmless.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/message_queue.h"

namespace brevix::ui {

struct DropList;
using DropHandle = DropList*;

// Made by a view; the receiver of the message owns it.
DropHandle makeDrop(std::vector<std::string> paths);
DropHandle dropFromParam(platform::LPARAM lParam);
platform::LPARAM dropToParam(DropHandle drop);

std::size_t dropFileCount(DropHandle drop);  // 0 for a released handle
// Full path of file `index`; "" when out of range or released.
std::string dropFileName(DropHandle drop, std::size_t index);
// False when it was not a live drop.
bool releaseDrop(DropHandle drop);

}  // namespace brevix::ui
