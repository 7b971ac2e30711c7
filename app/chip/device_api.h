// The eleven functions of the device-access library, bound by name, and
// the optional ones that say what the eleven cannot (the chip's name and id,
// its status registers and protection, why a call failed). The library's
// reason codes are read here and nowhere else: above this file a failed
// device call is a DeviceFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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
  XB90T4ForceChipFn ForceChip = nullptr;
  XB90T4SetProtectionFn SetProtection = nullptr;
  XB90T4GetEraseSizesFn GetEraseSizes = nullptr;
  XB90T4EraseRangeFn EraseRange = nullptr;
  XB90T4GetOpenErrorFn GetOpenError = nullptr;
};

// Why a device call failed, as the engine and its hosts name it. A library
// without XB90T4GetLastError, or one that gives no reason, says Unknown.
enum class DeviceError {
  None,
  Unknown,
  NoChip,          // no chip answers in the socket
  Protected,       // the status register protects the range
  NotWritten,      // the chip does not hold what was written
  Timeout,         // the chip stayed busy
  ProgrammerGone,  // the programmer failed or was unplugged
  Argument,        // a bad argument
  ChipChanged,     // another chip answers than the one detected
  Unsupported,     // the chip cannot do that
  Range,           // the address lies past the chip end
  Handle,          // not an open handle
  Fault,           // a fault the simulator was told to make
  Refused,         // the chip refused a write enable or status write
  // Why no programmer could be used (an Enum that found none, an Open that failed):
  NoProgrammer,    // none attached, or the back end names none
  NoAccess,        // no permission to open it: the text names the udev rule
  InUse,           // another program or driver holds it
  WrongMode,       // attached in a mode without SPI: the text says what to set
};

struct DeviceFailure {
  DeviceError error = DeviceError::None;
  std::string text;  // the library's own words; "" when it gave none
};

// A C text of at most `capacity` bytes that the library filled in, which
// need not end in a zero.
std::string LibraryText(const char* text, std::size_t capacity);

// The engine's name for one of the library's OSTRAVE_ERROR_* codes.
DeviceError DeviceErrorFromCode(int code);

// Asks the library why the last call on `handle` failed. Right after the
// call: the reason belongs to the handle, which closes soon after. `code`,
// when given: the library's own answer, as for FetchOpenFailure.
DeviceFailure FetchDeviceFailure(const DeviceExtras& extras, int handle, int* code = nullptr);

// Asks the library why the calling thread's last Enum found no programmer
// or its last Open failed. Right after that call, on the same thread: the
// library keeps the reason per thread. `code`, when given: the library's
// own answer, for a host that shows the calls as they went.
DeviceFailure FetchOpenFailure(const DeviceExtras& extras, int* code = nullptr);

// One call of a device function as it went, for a host that shows what was
// sent and received (qarm_flash --verbose): the function, its arguments and
// what came back, each a name and a number.
struct DeviceCall {
  using Values = std::vector<std::pair<const char*, std::int64_t>>;
  const char* function = "";  // "XB90T4Read"
  Values arguments;
  int result = 0;
  Values outputs;
  bool transfer = false;      // Read or Program: there are many of them
  std::string text;           // a text the call answered (the reason of a failure)

  static DeviceCall Of(const char* function, Values arguments, int result, Values outputs = {},
                       std::string text = {}) {
    DeviceCall call;
    call.function = function;
    call.arguments = std::move(arguments);
    call.result = result;
    call.outputs = std::move(outputs);
    call.text = std::move(text);
    return call;
  }
};
using DeviceCallLog = std::function<void(const DeviceCall&)>;

// The address of an exported name, or null.
using SymbolLookup = std::function<void*(const char* name)>;

// Binds every function it finds; returns the names it did not find (empty
// when all eleven are bound). Unfound entries stay null.
std::vector<std::string> BindDeviceFunctions(const SymbolLookup& lookup, DeviceFunctions& functions);

// Binds whichever optional functions the library has.
void BindDeviceExtras(const SymbolLookup& lookup, DeviceExtras& extras);

}  // namespace brevix::app
