/*
 * Holds the ICE name and fallback owner window under libraryLock(). The name is filled in on first
 * use, not at reset, because at load the reset runs before the strings are registered.
 */
#include "msg/settings.h"

#include "msg/lock.h"
#include "msg/module.h"
#include "msg/string_table.h"
#include "msg/text.h"

namespace brevix::msg {
namespace {

// Guarded by libraryLock().
char iceName[kMaxIceName + 1] = "";
void* parent = nullptr;

}  // namespace

void setIceName(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  std::lock_guard guard(libraryLock());
  copyCut(iceName, sizeof iceName, name);
}

std::string iceNameForCaption() {
  std::lock_guard guard(libraryLock());
  // If the string is absent the name stays empty, and the next call tries again.
  if (iceName[0] == '\0') loadOwnString(kStrUniversalIce, iceName, sizeof iceName);
  return iceName;
}

void setParentWindow(void* window) {
  std::lock_guard guard(libraryLock());
  parent = window;
}

void* parentWindow() {
  std::lock_guard guard(libraryLock());
  return parent;
}

void resetSettings() {
  std::lock_guard guard(libraryLock());
  iceName[0] = '\0';
  parent = nullptr;
}

}  // namespace brevix::msg
