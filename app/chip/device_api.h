// The eleven functions of the device-access library, bound by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "devices/ostrave/ostrave.h"

namespace brevix::app {

struct DeviceFunctions {
  XB90T4EnumFn Enum = nullptr;
  XB90T4OpenFn Open = nullptr;
  XB90T4UsbSelfTestFn UsbSelfTest = nullptr;
  XB90T4CloseFn Close = nullptr;
  XB90T4SetFlashInfoFn SetFlashInfo = nullptr;
  XB90T4SetWriteTimeFn SetWriteTime = nullptr;
  XB90T4GetFlashInfoFn GetFlashInfo = nullptr;
  XB90T4InitFlashFn InitFlash = nullptr;
  XB90T4ProgramFn Program = nullptr;
  XB90T4ReadFn Read = nullptr;
  XB90T4SetBP1Fn SetBP1 = nullptr;
};

// The address of an exported name, or null.
using SymbolLookup = std::function<void*(const char* name)>;

// Binds every function it finds; returns the names it did not find (empty
// when all eleven are bound). Unfound entries stay null.
std::vector<std::string> BindDeviceFunctions(const SymbolLookup& lookup, DeviceFunctions& functions);

}  // namespace brevix::app
