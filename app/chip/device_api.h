// The eleven functions of the device-access library, bound by name, and
// the optional ones that say what the eleven cannot (the chip's name and id,
// its status registers and protection, why a call failed).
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

// Bound only when the library has them: each may stay null, and a library
// with the eleven alone works as before.
struct DeviceExtras {
  XB90T4GetLastErrorFn GetLastError = nullptr;
  XB90T4GetChipInfoFn GetChipInfo = nullptr;
  XB90T4ReadStatusFn ReadStatus = nullptr;
  XB90T4WriteStatusFn WriteStatus = nullptr;
  XB90T4ClearProtectionFn ClearProtection = nullptr;
  XB90T4GetProtectionFn GetProtection = nullptr;
  XB90T4GetStatusBitNameFn GetStatusBitName = nullptr;
  XB90T4GetProgrammerInfoFn GetProgrammerInfo = nullptr;
  XB90T4SetSpiClockFn SetSpiClock = nullptr;
};

// The address of an exported name, or null.
using SymbolLookup = std::function<void*(const char* name)>;

// Binds every function it finds; returns the names it did not find (empty
// when all eleven are bound). Unfound entries stay null.
std::vector<std::string> BindDeviceFunctions(const SymbolLookup& lookup, DeviceFunctions& functions);

// Binds whichever optional functions the library has.
void BindDeviceExtras(const SymbolLookup& lookup, DeviceExtras& extras);

}  // namespace brevix::app
