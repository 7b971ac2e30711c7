// What the parallel channel and its driver agree on: the API numbers, the
// control codes that carry them, the driver device names and the request,
// reply and event records. Little-endian and packed; the address fields are
// pointer-wide, so the records that hold addresses grow on 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/misc_comm_api.h"

namespace brevix::comm {

enum ParallelApi : std::uint32_t {
  kApiReadHardwareId = 1001,
  kApiPollRead = 1002,
  kApiPollWrite = 1003,
  kApiRead = 1004,
  kApiWrite = 1005,
  kApiTerminate = 1006,
  kApiNextWrite = 1007,
  kApiNextRead = 1008,
  kApiSetTimeouts = 1009,
  kApiSetReceiveRange = 1010,
  kApiRegisterCallback = 1011,
  kApiSetEcpMode = 1012,
  kApiFetchEvent = 1013,
};

// The NT family sends CTL_CODE(0x22, 0x800 | api, buffered, any access);
// the older platforms send the API number itself.
std::uint32_t ParallelControlCode(std::uint32_t api, bool ntFamily);

enum class ParallelDriverKind { standard, ecp, rom };

// The mode characters of a channel name (upper case): "ECP", "ROM", or
// anything else for the standard driver.
ParallelDriverKind DriverKindOfMode(std::string_view mode);
// "\\.\IEEE1284.SYS" and its siblings; ".VXD" off the NT family.
std::string ParallelDriverPath(ParallelDriverKind kind, bool ntFamily);

constexpr std::uint16_t kPlainTransferTag = 0xFFFF;

#pragma pack(push, 1)

struct ParallelRequest {
  std::uint32_t Port;    // 1..3
  std::uint32_t Length;  // of the transfer or of the buffer
  std::uint32_t Remain;  // in: 0 for reads, the length for writes; out: the driver's count
  std::uint32_t Done;    // in: 0; out: the driver's count
  std::uint32_t Param;
  void* Buffer;
  MISCCallback Callback;
  std::uint16_t Reserved1;
  std::uint16_t Tag;
  std::uint32_t Interval;  // ms
  std::uint16_t Option;
  std::uint32_t Timeout;  // ms
  std::uint32_t Reserved2;
};

struct ParallelReply {
  std::uint32_t Reserved;
  std::uint32_t Transferred;
  std::uint32_t Remaining;
  std::uint16_t Status;  // 0: success
};

// Filled by the driver; only the routine is ours to interpret.
struct ParallelEventRecord {
  std::uint32_t Value1;
  std::uint32_t Value2;
  std::uint32_t Value3;
  std::uintptr_t Routine;  // ParallelEventRoutine, or 0
};

struct ParallelTimeoutInput {
  std::uint32_t Port;
  std::uint32_t First;
  std::uint32_t Second;
};

struct ParallelRangeInput {
  std::uint32_t Port;
  std::uint16_t Range;
};

#pragma pack(pop)

constexpr bool kAddresses32 = sizeof(void*) == 4;
static_assert(sizeof(ParallelRequest) == (kAddresses32 ? 46 : 54));
static_assert(offsetof(ParallelRequest, Buffer) == 20);
static_assert(offsetof(ParallelRequest, Tag) == (kAddresses32 ? 30 : 38));
static_assert(sizeof(ParallelReply) == 14);
static_assert(sizeof(ParallelEventRecord) == (kAddresses32 ? 16 : 20));
static_assert(sizeof(ParallelTimeoutInput) == 12);
static_assert(sizeof(ParallelRangeInput) == 6);

// The routine an event record names: called with the record's address.
using ParallelEventRoutine = std::uint32_t (*)(void* record);

}  // namespace brevix::comm
