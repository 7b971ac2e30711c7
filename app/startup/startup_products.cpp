#include "app/startup/startup_products.h"

namespace brevix::app {

void StartupProducts::Release() {
  deviceSymbols = nullptr;
  if (deviceLibrary != nullptr) {
    platform::freeLibrary(deviceLibrary);
    deviceLibrary = nullptr;
  }
  if (productData.isOpen()) productData.close();
}

std::optional<std::vector<std::uint8_t>> ReadProductDataBytes(platform::File& file) {
  if (!file.isOpen()) return std::nullopt;
  const std::int64_t size = file.size();
  if (size < 0 || static_cast<std::uint64_t>(size) > kProductDataSizeLimit || file.seek(0) != 0) return std::nullopt;
  // Room for one byte past the limit, so a file that grew since is caught too.
  std::vector<std::uint8_t> bytes(kProductDataSizeLimit + 1);
  const std::int64_t got = file.read(bytes.data(), bytes.size());
  if (got < 0 || static_cast<std::uint64_t>(got) > kProductDataSizeLimit) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace brevix::app
