#include "app/chip/device_api.h"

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
}

}  // namespace brevix::app
