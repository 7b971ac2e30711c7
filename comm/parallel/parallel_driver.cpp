#include "comm/parallel/parallel_driver.h"

#include <cstring>

#include "comm/core/comm_log.h"
#include "comm/core/library_state.h"

namespace brevix::comm {

namespace drv = platform::driver;

namespace {

// Constant-initialised and never destroyed: channel objects may still be
// destroyed by the channel table's static destructor at exit.
constinit ParallelShared shared;

}  // namespace

ParallelShared& SharedParallel() { return shared; }

bool ParallelDriverOpen() { return shared.driverHandle != drv::kInvalidDriverHandle; }

bool OpenParallelDriver(const std::string& path) {
  // The older platforms load a driver by opening it without access rights.
  const drv::DriverHandle handle =
      IsNtFamily()
          ? drv::openDriver(path, drv::DriverAccess::readWrite, drv::DriverOpenMode::openExisting)
          : drv::openDriver(path, drv::DriverAccess::none, drv::DriverOpenMode::loadDynamic);
  if (handle == drv::kInvalidDriverHandle) return false;
  shared.driverHandle = handle;
  return true;
}

void CloseParallelDriver() {
  const drv::DriverHandle handle = shared.driverHandle.exchange(drv::kInvalidDriverHandle);
  if (handle != drv::kInvalidDriverHandle) drv::closeDriver(handle);
}

ParallelRequest* BeginRequest(std::uint32_t port) {
  ParallelRequest* block = shared.requestBlock;
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof *block);
  block->Port = port;
  return block;
}

bool CallParallelDriver(std::uint32_t api, const void* input, std::uint32_t inputSize,
                        ParallelReply& reply) {
  reply = {};
  const drv::DriverHandle handle = shared.driverHandle;
  if (handle == drv::kInvalidDriverHandle) return false;
  const std::uint32_t code = ParallelControlCode(api, IsNtFamily());
  if (LogEnabled()) WriteCommLog("Driver API_Code = %d, ", static_cast<int>(api));
  std::uint32_t returned = 0;
  return drv::deviceIoControl(handle, code, input, inputSize, &reply, sizeof reply, &returned);
}

DriverResult SendParallelRequest(std::uint32_t api, ParallelRequest& block) {
  DriverResult result;
  ParallelReply reply{};
  if (CallParallelDriver(api, &block, sizeof block, reply)) {
    block.Done = reply.Transferred;
    block.Remain = reply.Remaining;
    result.ok = reply.Status == 0;
  }
  result.status = reply.Status;
  if (LogEnabled()) {
    if (result.ok) {
      WriteCommLog("Pass!!!\r\n");
    } else {
      WriteCommLog("Error_Code = 0x%X\r\n", static_cast<unsigned>(result.status));
    }
  }
  return result;
}

}  // namespace brevix::comm
