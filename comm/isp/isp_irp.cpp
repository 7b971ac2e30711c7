// Request records that callers pass between their own functions. The checks
// only mark a failed record; they never free or reallocate it.
#include <cstdlib>
#include <cstring>


#include "comm/misc_comm_api.h"


namespace {

constexpr uint8_t kStatusClassFailed = 3;
constexpr uint16_t kStatusFailed = 0xFFFF;
constexpr uint16_t kMsgCloseConnectionFirst = 263;
constexpr uint16_t kMsgNoSuchFunction = 264;
constexpr uint16_t kMsgOpenIceFirst = 265;
constexpr uint16_t kMsgInvalidInput = 266;
constexpr uint16_t kMsgInvalidOutput = 267;

// Leaves both buffers and InSize as they were. Clearing OutSize also affects later checks: a
// record set up with 64 output bytes fails MISCCheckOut for 16 after an earlier failure, since 0 <
// 16.
void MarkFailed(MISCIrp* record, uint16_t messageId) {
  record->StatusClass = kStatusClassFailed;
  record->OutSize = 0;
  record->Status = kStatusFailed;
  record->MessageId = messageId;
}

}  // namespace

extern "C" {

// Returns 1 for a complete record. A 0 can still leave a zeroed record at *recordOut when a buffer
// could not be allocated; the caller then owns it and must release it.
MISC_API int32_t MISCSetupIRP(uint32_t iceId, uint32_t function, MISCIrp** recordOut,
                              uint32_t inSize, uint32_t outSize, uint32_t outKind) {
  if (recordOut == nullptr) return 0;
  auto* record = static_cast<MISCIrp*>(std::malloc(sizeof(MISCIrp)));
  *recordOut = record;
  if (record == nullptr) return 0;
  // The null buffer pointers let MISCFreeIRP take a record whose setup stopped halfway, as free
  // ignores null.
  std::memset(record, 0, sizeof(MISCIrp));

  void* input = nullptr;
  if (inSize != 0 && (input = std::malloc(inSize)) == nullptr) return 0;
  void* output = nullptr;
  if (outSize != 0 && (output = std::malloc(outSize)) == nullptr) {
    std::free(input);  // not attached to the record, so nobody else could free it
    return 0;
  }
  // Filled in only after both allocations succeeded. Function keeps 16 bits and OutKind 8, so an
  // outKind of 0x102 is stored as 2.
  record->IceId = iceId;
  record->Function = static_cast<uint16_t>(function);
  record->InBuffer = input;
  record->InSize = inSize;
  record->OutBuffer = output;
  record->OutSize = outSize;
  record->OutKind = static_cast<uint8_t>(outKind);
  return 1;
}

// The record goes last because the buffer pointers are read from it.
MISC_API void MISCFreeIRP(MISCIrp* record) {
  if (record == nullptr) return;
  std::free(record->InBuffer);
  std::free(record->OutBuffer);
  std::free(record);
}

MISC_API int32_t MISCCheckICEID(MISCIrp* record, int32_t id) {
  if (record == nullptr) return 0;
  // The sign is tested before the cast; otherwise -1 would become 0xFFFFFFFF and could match a
  // stored id.
  if (id >= 0 && record->IceId == static_cast<uint32_t>(id)) return 1;
  MarkFailed(record, id < 0 ? kMsgOpenIceFirst : kMsgCloseConnectionFirst);
  return 0;
}

MISC_API int32_t MISCCheckIn(MISCIrp* record, uint32_t length) {
  if (record == nullptr) return 0;
  // A record set up with inSize 0 has a null buffer and fails here even for length 0.
  if (record->InBuffer != nullptr && record->InSize >= length) return 1;
  MarkFailed(record, kMsgInvalidInput);
  return 0;
}

MISC_API int32_t MISCCheckOut(MISCIrp* record, uint32_t kind, uint32_t length) {
  if (record == nullptr) return 0;
  // The kind is cut to 8 bits as in MISCSetupIRP, so both sides compare alike.
  if (record->OutKind == static_cast<uint8_t>(kind) && record->OutBuffer != nullptr &&
      record->OutSize >= length) {
    return 1;
  }
  MarkFailed(record, kMsgInvalidOutput);
  return 0;
}

// Returns the same record, with StatusClass left unchanged.
MISC_API MISCIrp* MISCNoSupportFun(MISCIrp* record) {
  if (record == nullptr) return nullptr;
  record->Status = kStatusFailed;
  record->MessageId = kMsgNoSuchFunction;
  record->OutSize = 0;
  return record;
}

}  // extern "C"
