// Line count of a file: its line feeds, plus one for a last line without
// one. Carriage returns are not counted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "platform/file.h"

using namespace brevix::comm;
namespace platform = brevix::platform;

namespace {

constexpr std::size_t kBlockSize = 32768;

}  // namespace

extern "C" {

MISC_API uint32_t MISCGetFileLines(const char* path) {
  return Guarded<uint32_t>(0, [&]() -> uint32_t {
    if (path == nullptr) return 0;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockSize]());
    if (!block) return 0;
    platform::File file = platform::File::open(path, platform::FileAccess::read,
                                               platform::FileShare::readWrite,
                                               platform::FileCreation::openExisting);
    if (!file.isOpen()) return 0;
    const int64_t size = file.size();
    if (size <= 0) return 0;  // an empty file has no lines
    file.seek(0);

    uint32_t lines = 0;
    int64_t remaining = size;
    uint8_t last = 0;
    while (remaining > 0) {
      const auto chunk = static_cast<std::size_t>(std::min<int64_t>(kBlockSize, remaining));
      if (file.read(block.get(), chunk) != static_cast<int64_t>(chunk)) return lines;
      lines += static_cast<uint32_t>(std::count(block.get(), block.get() + chunk, uint8_t{'\n'}));
      last = block[chunk - 1];
      remaining -= static_cast<int64_t>(chunk);
    }
    if (last != '\n') ++lines;
    return lines;
  });
}

}  // extern "C"
