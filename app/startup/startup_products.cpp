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

}  // namespace brevix::app
