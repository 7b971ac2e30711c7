#include "comm/parallel/parallel_callback.h"

#include <type_traits>

#include "comm/parallel/parallel_driver.h"
#include "comm/parallel/parallel_protocol.h"

namespace brevix::comm {

static_assert(std::is_same_v<decltype(&ParallelCallbackDispatch), ParallelDriverCallback>);

std::uint32_t ParallelCallbackDispatch(std::uint32_t, std::uint32_t portNumber, std::uint32_t) {
  const std::uint32_t index = portNumber - 1;  // port 0 wraps out of range
  if (index >= kParallelPortCount) return 0;
  if (SharedParallel().parallelChannels[index] == nullptr) return 0;

  // A block of its own: the driver may call this while a caller's request
  // is using the shared one.
  ParallelEventRecord record{};
  ParallelRequest block{};
  block.Port = portNumber;
  block.Length = sizeof record;
  block.Buffer = &record;
  if (!SendParallelRequest(kApiFetchEvent, block).ok || record.Routine == 0) return 0;
  return reinterpret_cast<ParallelEventRoutine>(record.Routine)(&record);
}

}  // namespace brevix::comm
