/* Loads libcomm.so by the path given and calls each of its 48 exports by
 * name, with arguments that are safe without any device, checking the
 * answers that need no channel. Exit status 0 when everything held. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "comm/misc_comm_api.h"

/* Checks the shared library from outside, as a C program that finds each function by its name at
   run time. main loads the library, looks up the whole list of names, then runs the groups of
   calls in a fixed order. Failed lookups and checks add to one counter, which decides the exit
   status. The order matters because the error mode and the pending error live in the library and
   carry over from one group to the next. */
static void* library;
static int failures;

static void* bind(const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  return symbol;
}

/* The operand of __typeof__ is not evaluated, so the header supplies the pointer type without a
   link-time reference to the function. The program therefore links without the library. */
#define BIND(name) ((__typeof__(&name))bind(#name))
/* A failed check is printed and counted but does not stop the run. The do-while form makes the
   macro a single statement, usable after an if without braces. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static const char* const kAllExports[] = {
    "MISCOpenComm", "MISCCloseComm", "MISCTerminate", "MISCReadComm", "MISCWriteComm",
    "MISCPollReadComm", "MISCPollWriteComm", "MISCNextReadComm", "MISCNextWriteComm",
    "MISCDevIoCtrl", "MISCSetCommTimeOut", "MISCSetRecRange", "MISCSetCallback",
    "MISCGetDevIfWinHandle", "MISCUsbEnum", "MISCUsbGetParentDevInst", "MISCGetSPInfo",
    "MISCSetErrorMode", "MISCDestroyCommWnd", "MISCBuildCommDCB", "MISCClearCommBreak",
    "MISCSetCommBreak", "MISCEnableCommNotification", "MISCEscapeCommFunction", "MISCFlushComm",
    "MISCGetCommError", "MISCGetCommEventMask", "MISCSetCommEventMask", "MISCGetCommState",
    "MISCSetCommState", "MISCTransmitCommChar", "MISCWaitComm", "MISCEnterIspMode",
    "MISCDownloadFw", "MISCEraseFw", "MISCBlankCheckFw", "MISCLeaveIspMode", "MISCGetHWID",
    "MISCNoSupportFun", "MISCCheckICEID", "MISCCheckIn", "MISCCheckOut", "MISCSetupIRP",
    "MISCFreeIRP", "MISCSetMeter", "MISCDelay", "MISCCopyFile", "MISCGetFileLines"};

static void CallLibraryExports(void) {
  /* Has to be the first call: only then is the load-time mode of all ones still there to be
     returned. Mode 0 also keeps the later failures from opening message boxes. */
  CHECK(BIND(MISCSetErrorMode)(0) == 0xFFFFFFFFu);
  CHECK(BIND(MISCOpenComm)("XYZ1", 0, 0) == -1);
  /* USB0 is a valid name but no USB type has been selected yet, so it is refused. */
  CHECK(BIND(MISCOpenComm)("USB0", 0, 0) == -1);
  CHECK(BIND(MISCUsbEnum)(0) == 0);
  (void)BIND(MISCGetSPInfo)();
  CHECK(BIND(MISCDestroyCommWnd)() == 0);
}

static void CallChannelExports(int32_t stale) {
  uint8_t buffer[32] = {0};
  uint32_t count = 5, value = 0;
  CHECK(BIND(MISCCloseComm)(stale) == 0);
  CHECK(BIND(MISCTerminate)(stale) == 0);
  CHECK(BIND(MISCReadComm)(stale, buffer, sizeof buffer) == 0);
  CHECK(BIND(MISCWriteComm)(stale, buffer, sizeof buffer, 0) == 0);
  CHECK(BIND(MISCPollReadComm)(stale, buffer, 8, 8, NULL, 1, 100, 1000) == 0);
  CHECK(BIND(MISCPollWriteComm)(stale, buffer, 8, 8, NULL, 1, 100, 1000) == 0);
  CHECK(BIND(MISCNextReadComm)(stale, 8, buffer, 0, NULL, 1, 100, 1000) == 0);
  CHECK(BIND(MISCNextWriteComm)(stale, 8, buffer, 0, NULL, 1, 100, 1000) == 0);
  CHECK(BIND(MISCDevIoCtrl)(stale, 0x222040, buffer, 8, buffer, 8, &count, NULL) == 0);
  CHECK(BIND(MISCSetCallback)(stale, NULL) == 0);
  /* This query answers -1 for a stale handle, where the calls around it answer 0. */
  CHECK(BIND(MISCGetDevIfWinHandle)(stale) == -1);
  CHECK(BIND(MISCUsbGetParentDevInst)(stale, 1, &value) == 0);
  CHECK(BIND(MISCSetRecRange)(stale, 1) == 0);
  /* Must remain the last call of this group, since it leaves 402 pending for the final check in
     CallSerialExports. */
  CHECK(BIND(MISCSetCommTimeOut)(stale, 1, 1) == 0);
}

static void CallSerialExports(int32_t stale) {
  MISCDcb dcb;
  MISCComStat status;
  uint32_t mask = 0;
  memset(&dcb, 0, sizeof dcb);
  CHECK(BIND(MISCBuildCommDCB)(stale, "9600,n,8,1", &dcb) == 0);
  CHECK(BIND(MISCClearCommBreak)(stale) == 0);
  CHECK(BIND(MISCSetCommBreak)(stale) == 0);
  CHECK(BIND(MISCEnableCommNotification)(stale, 0, 0, 0) == 0);
  CHECK(BIND(MISCEscapeCommFunction)(stale, 5) == 0);
  CHECK(BIND(MISCFlushComm)(stale, 0) == 0);
  CHECK(BIND(MISCGetCommEventMask)(stale, &mask) == 0);
  CHECK(BIND(MISCSetCommEventMask)(stale, 0) == 0);
  CHECK(BIND(MISCGetCommState)(stale, &dcb) == 0);
  CHECK(BIND(MISCSetCommState)(stale, &dcb) == 0);
  CHECK(BIND(MISCTransmitCommChar)(stale, 'A') == 0);
  CHECK(BIND(MISCWaitComm)(stale, 0, 0, 10) == 0);
  /* The last export reported 402 (MISCSetCommTimeOut); a stale handle
   * hands the pending error back unchanged. */
  CHECK(BIND(MISCGetCommError)(stale, &status) == 402);
}

static void CallFirmwareExports(int32_t stale) {
  uint8_t buffer[16];
  /* The 9 is a marker: the calls below get its address with a stale handle and must not write to
     it. */
  uint32_t value = 9;
  CHECK(BIND(MISCEnterIspMode)(stale, buffer, sizeof buffer, &value) == 0);
  CHECK(BIND(MISCDownloadFw)(stale, 0, buffer, sizeof buffer) == 0);
  CHECK(BIND(MISCEraseFw)(stale) == 0);
  CHECK(BIND(MISCBlankCheckFw)(stale, &value) == 0);
  CHECK(value == 9);
  CHECK(BIND(MISCLeaveIspMode)(stale) == 0);
  CHECK(BIND(MISCGetHWID)(stale, buffer, sizeof buffer) == 0);
}

static void CallRecordExports(void) {
  MISCIrp* record = NULL;
  /* The values given here return in the checks below: 5 as the ICE id, 4 as the input size and 2
     with 4 for the output check. */
  CHECK(BIND(MISCSetupIRP)(5, 1, &record, 4, 4, 2) == 1);
  if (record == NULL) return;
  CHECK(BIND(MISCCheckICEID)(record, 5) == 1);
  CHECK(BIND(MISCCheckIn)(record, 4) == 1);
  CHECK(BIND(MISCCheckOut)(record, 2, 4) == 1);
  /* Comes after the three checks because it changes the record, setting the message to 264 and the
     output size to 0. It returns the same pointer, so there is still one record to free. */
  CHECK(BIND(MISCNoSupportFun)(record) == record);
  CHECK(record->MessageId == 264 && record->OutSize == 0);
  BIND(MISCFreeIRP)(record);
}

static void CallUtilityExports(void) {
  CHECK(BIND(MISCSetMeter)(NULL, 50) == 0);
  CHECK(BIND(MISCDelay)(0) < 1000);
  /* A source that cannot be opened is reported as message number 299, not as 0 or -1. */
  CHECK(BIND(MISCCopyFile)("/nonexistent/comm/a", "/nonexistent/comm/b", 0, 0, 1, 1) == 299);
  CHECK(BIND(MISCGetFileLines)("/nonexistent/comm/a") == 0);
}

int main(int argc, char** argv) {
  /* No open in this program succeeds, so no handle is valid. The value is 4660, well above 0, 256
     and 512, where the handles of the three kinds begin. */
  const int32_t stale = 0x1234;
  size_t i;
  if (argc < 2) {
    fprintf(stderr, "usage: %s path/to/libcomm.so\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves the library's own references at load time, so a missing dependency shows up
     here and not in the middle of a check. */
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* Looking up the whole list first names every missing export before the first call is made. */
  for (i = 0; i < sizeof kAllExports / sizeof kAllExports[0]; ++i) bind(kAllExports[i]);

  CallLibraryExports();
  CallChannelExports(stale);
  CallSerialExports(stale);
  CallFirmwareExports(stale);
  CallRecordExports();
  CallUtilityExports();

  /* The pointers obtained from bind are invalid from here on, so no export may be called after
     this. */
  dlclose(library);
  if (failures != 0) fprintf(stderr, "%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
