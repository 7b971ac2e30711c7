// What start-up hands to the main window: the open product data file, the
// inverse substitution table and the device library. The main window
// releases them at shutdown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/device_api.h"
#include "app/startup/product_data.h"
#include "platform/dynlib.h"
#include "platform/file.h"

namespace brevix::app {

struct StartupProducts {
  platform::File productData;
  ByteTable inverseSubstitution{};
  std::string deviceLibraryName;
  platform::LibraryHandle deviceLibrary = nullptr;
  // Where the device functions are bound from: the library's exports, or
  // a stand-in's.
  SymbolLookup deviceSymbols;

  // Frees the device library and closes the product data file; safe twice.
  void Release();
};

// The whole of the open product data file; nothing when it cannot be read
// or is larger than kProductDataSizeLimit.
std::optional<std::vector<std::uint8_t>> ReadProductDataBytes(platform::File& file);

}  // namespace brevix::app
