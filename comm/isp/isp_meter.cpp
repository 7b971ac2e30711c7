// The percentage meter: the text "<p>%" centred in the window, red on blue
// over the filled part and black on white over the rest. The column at the
// fill boundary is left unpainted when something is filled.
#include <cstdio>

#include "comm/misc_comm_api.h"
#include "platform/pixel_surface.h"

namespace platform = brevix::platform;

extern "C" {

MISC_API int32_t MISCSetMeter(void* window, uint32_t percent) {
  const auto handle = static_cast<platform::WindowHandle>(window);
  if (!platform::isWindow(handle)) return 0;
  const auto p = static_cast<uint16_t>(percent);
  char text[16];
  std::snprintf(text, sizeof text, "%u%%", static_cast<unsigned>(p));

  platform::DeviceContext dc = platform::DeviceContext::ofWindow(handle);
  if (!dc.valid()) return 0;
  const platform::TextExtent extent = dc.textExtent(text);
  const platform::SurfaceRect client = dc.clientRect();
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const auto filled = static_cast<int>(static_cast<uint32_t>(p) * static_cast<uint32_t>(width) / 100u);
  const int x = (width - extent.width) / 2;
  const int y = (height - extent.height) / 2;

  const platform::Colour oldText = dc.setTextColour(platform::kRed);
  const platform::Colour oldBack = dc.setBackColour(platform::kBlue);
  dc.textOutOpaque(x, y, {0, 0, filled, height}, text);
  dc.setTextColour(platform::kBlack);
  dc.setBackColour(platform::kWhite);
  dc.textOutOpaque(x, y, {filled > 0 ? filled + 1 : 0, 0, client.right, height}, text);
  dc.setBackColour(oldBack);
  dc.setTextColour(oldText);
  return dc.release();
}

}  // extern "C"
