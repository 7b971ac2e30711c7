#include "app/chip/device_api.h"

#include <array>

namespace brevix::app {
namespace {

// dlsym hands out data pointers; the library exports functions under them.
template <typename Fn>
void BindOne(const SymbolLookup& lookup, const char* name, Fn& slot, std::vector<std::string>& missing) {
  void* address = lookup(name);
  slot = reinterpret_cast<Fn>(address);
  if (address == nullptr) missing.emplace_back(name);
}

template <typename Fn>
void BindOptional(const SymbolLookup& lookup, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(lookup(name));
}

}  // namespace

std::vector<std::string> BindDeviceFunctions(const SymbolLookup& lookup, DeviceFunctions& functions) {
  std::vector<std::string> missing;
  BindOne(lookup, "XB90T4Enum", functions.Enum, missing);
  BindOne(lookup, "XB90T4Open", functions.Open, missing);
  BindOne(lookup, "XB90T4UsbSelfTest", functions.UsbSelfTest, missing);
  BindOne(lookup, "XB90T4Close", functions.Close, missing);
  BindOne(lookup, "XB90T4SetFlashInfo", functions.SetFlashInfo, missing);
  BindOne(lookup, "XB90T4SetWriteTime", functions.SetWriteTime, missing);
  BindOne(lookup, "XB90T4GetFlashInfo", functions.GetFlashInfo, missing);
  BindOne(lookup, "XB90T4InitFlash", functions.InitFlash, missing);
  BindOne(lookup, "XB90T4Program", functions.Program, missing);
  BindOne(lookup, "XB90T4Read", functions.Read, missing);
  BindOne(lookup, "XB90T4SetBP1", functions.SetBP1, missing);
  return missing;
}

DeviceError DeviceErrorFromCode(int code) {
  switch (code) {
    case OSTRAVE_ERROR_NONE: return DeviceError::None;
    case OSTRAVE_ERROR_NO_CHIP: return DeviceError::NoChip;
    case OSTRAVE_ERROR_PROTECTED: return DeviceError::Protected;
    case OSTRAVE_ERROR_VERIFY: return DeviceError::NotWritten;
    case OSTRAVE_ERROR_TIMEOUT: return DeviceError::Timeout;
    case OSTRAVE_ERROR_DEVICE: return DeviceError::ProgrammerGone;
    case OSTRAVE_ERROR_ARGUMENT: return DeviceError::Argument;
    case OSTRAVE_ERROR_CHIP_CHANGED: return DeviceError::ChipChanged;
    case OSTRAVE_ERROR_UNSUPPORTED: return DeviceError::Unsupported;
    case OSTRAVE_ERROR_RANGE: return DeviceError::Range;
    case OSTRAVE_ERROR_HANDLE: return DeviceError::Handle;
    case OSTRAVE_ERROR_FAULT: return DeviceError::Fault;
    case OSTRAVE_ERROR_REFUSED: return DeviceError::Refused;
    case OSTRAVE_ERROR_NO_PROGRAMMER: return DeviceError::NoProgrammer;
    case OSTRAVE_ERROR_NO_ACCESS: return DeviceError::NoAccess;
    case OSTRAVE_ERROR_IN_USE: return DeviceError::InUse;
    case OSTRAVE_ERROR_WRONG_MODE: return DeviceError::WrongMode;
    default: return DeviceError::Unknown;
  }
}

// A call that failed is a failure even when the library names no reason.
DeviceFailure FetchDeviceFailure(const DeviceExtras& extras, int handle, int* code) {
  DeviceFailure failure{.error = DeviceError::Unknown, .text = ""};
  if (extras.GetLastError == nullptr) return failure;
  std::array<char, OSTRAVE_ERROR_TEXT_MAX> text{};
  const int answer = extras.GetLastError(handle, text.data(), static_cast<int>(text.size()));
  if (code != nullptr) *code = answer;
  const DeviceError error = DeviceErrorFromCode(answer);
  if (error != DeviceError::None) failure.error = error;
  failure.text = LibraryText(text.data(), text.size());
  return failure;
}

DeviceFailure FetchOpenFailure(const DeviceExtras& extras, int* code) {
  DeviceFailure failure{.error = DeviceError::Unknown, .text = ""};
  if (extras.GetOpenError == nullptr) return failure;
  std::array<char, OSTRAVE_ERROR_TEXT_MAX> text{};
  const int answer = extras.GetOpenError(text.data(), static_cast<int>(text.size()));
  if (code != nullptr) *code = answer;
  const DeviceError error = DeviceErrorFromCode(answer);
  if (error != DeviceError::None) failure.error = error;
  failure.text = LibraryText(text.data(), text.size());
  return failure;
}

std::string LibraryText(const char* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != '\0') ++n;
  return std::string(text, n);
}

void BindDeviceExtras(const SymbolLookup& lookup, DeviceExtras& extras) {
  BindOptional(lookup, "XB90T4GetLastError", extras.GetLastError);
  BindOptional(lookup, "XB90T4GetChipInfo", extras.GetChipInfo);
  BindOptional(lookup, "XB90T4ReadStatus", extras.ReadStatus);
  BindOptional(lookup, "XB90T4WriteStatus", extras.WriteStatus);
  BindOptional(lookup, "XB90T4ClearProtection", extras.ClearProtection);
  BindOptional(lookup, "XB90T4GetProtection", extras.GetProtection);
  BindOptional(lookup, "XB90T4GetStatusBitName", extras.GetStatusBitName);
  BindOptional(lookup, "XB90T4GetProgrammerInfo", extras.GetProgrammerInfo);
  BindOptional(lookup, "XB90T4SetSpiClock", extras.SetSpiClock);
  BindOptional(lookup, "XB90T4ForceChip", extras.ForceChip);
  BindOptional(lookup, "XB90T4SetProtection", extras.SetProtection);
  BindOptional(lookup, "XB90T4GetOpenError", extras.GetOpenError);
  BindOptional(lookup, "XB90T4GetEraseSizes", extras.GetEraseSizes);
  BindOptional(lookup, "XB90T4EraseRange", extras.EraseRange);
}

}  // namespace brevix::app
