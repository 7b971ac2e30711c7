#include "comm/parallel/parallel_driver.h"

#include <cstring>

#include "comm/core/comm_log.h"
#include "comm/core/library_state.h"

namespace brevix::comm {

namespace drv = platform::driver;

ParallelShared& SharedParallel() {
  // Never destroyed: channel objects may still be destroyed by the channel
  // table's static destructor at exit.
  static ParallelShared* const shared = new ParallelShared;
  return *shared;
}

bool ParallelDriverOpen() { return SharedParallel().driverHandle != drv::kInvalidDriverHandle; }

bool OpenParallelDriver(const std::string& path) {
  // The older platforms load a driver by opening it without access rights.
  const drv::DriverHandle handle =
      IsNtFamily()
          ? drv::openDriver(path, drv::DriverAccess::readWrite, drv::DriverOpenMode::openExisting)
          : drv::openDriver(path, drv::DriverAccess::none, drv::DriverOpenMode::loadDynamic);
  if (handle == drv::kInvalidDriverHandle) return false;
  SharedParallel().driverHandle = handle;
  return true;
}

void CloseParallelDriver() {
  const drv::DriverHandle handle = SharedParallel().driverHandle.exchange(drv::kInvalidDriverHandle);
  if (handle != drv::kInvalidDriverHandle) drv::closeDriver(handle);
}

RequestBlock::RequestBlock(std::uint32_t port)
    : hold_(SharedParallel().requestMutex), block_(SharedParallel().requestBlock) {
  if (block_ == nullptr) return;
  std::memset(block_, 0, sizeof *block_);
  block_->Port = port;
}

bool CallParallelDriver(std::uint32_t api, const void* input, std::uint32_t inputSize,
                        ParallelReply& reply) {
  reply = {};
  const drv::DriverHandle handle = SharedParallel().driverHandle;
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
