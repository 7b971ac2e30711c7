// The product serial number, read back from the open product data file:
// the text between the first two "*" markers of its descrambled body.
#pragma once

#include <string>

#include "app/language/translation.h"
#include "app/startup/product_data.h"
#include "platform/file.h"

namespace brevix::app {

inline constexpr const char* kSerialBoxText = N_("Product serial number:        \r\n");
inline constexpr const char* kSerialBoxCaption = N_("Product info");
inline constexpr const char* kSerialSuccessStatus = N_("get serial number success...");
// Shown when the file holds no pair of markers or cannot be read again.
inline constexpr const char* kSerialMissingStatus = N_("serial number not found...");
inline constexpr const char* kSerialMissingText = N_("Product serial number not found！   ");

enum class SerialLookup { Found, NoMarkers, Unreadable };

struct SerialNumberResult {
  SerialLookup lookup = SerialLookup::Unreadable;
  std::string serial;
};

// Reads the whole file from its start; the scan ends with the body, so a
// file without a closing marker never reads past its end. A file grown past
// kProductDataSizeLimit since start-up is unreadable.
SerialNumberResult ReadSerialNumber(platform::File& productData, const ByteTable& inverse);

}  // namespace brevix::app
