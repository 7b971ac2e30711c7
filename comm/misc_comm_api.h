/*
 * libcomm: one handle-based channel interface over serial ports (COMn),
 * parallel ports (LPTn) and USB devices (USBn, after MISCUsbEnum).
 *
 * Handles: 0..255 serial (COMn gives n - 1), 256..258 parallel (LPT1..LPT3),
 * 512 + device index for USB; MISC_INVALID_HANDLE (-1) means failure.
 * A failed call leaves its message as the calling thread's last error in
 * libtovrel (TOVRELGetLastErrorID / TOVRELGetLastErrorStr) and, while bit 0
 * of the error mode is set (the default), shows it in a message box.
 *
 * Results are values: 1/0 for success, -1 for a failed open, byte counts for
 * transfers. Nothing here throws. Plain C; usable from C++.
 */
#ifndef MISC_COMM_API_H
#define MISC_COMM_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MISC_API __attribute__((visibility("default")))
#else
#define MISC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MISC_INVALID_HANDLE (-1)
#define MISC_LPT_HANDLE_BASE 256
#define MISC_USB_HANDLE_BASE 512

/* Module code of this library in its error ids (module code << 16 | id). */
#define MISC_MODULE_CODE 0x4D43u

/* Bit 0 of the error mode: show a message box after a failed call. */
#define MISC_ERROR_MODE_MESSAGE_BOX 0x1u

/* A caller's routine. Its real signature depends on the channel kind, so
 * callers cast theirs to this type; see the typedefs below. */
typedef void (*MISCCallback)(void);

/* Serial polled transfers: called on the thread that started the first
 * polled transfer, while it dispatches its messages. code: 1 time-out or
 * short read, 2 completed, 3 progress. */
typedef void (*MISCSerialPollCallback)(uint16_t tag, uint32_t code, uint32_t count,
                                       int32_t remaining);

/* Dispatching for serial polled transfers. The first MISCPollReadComm or
 * MISCPollWriteComm on a serial channel creates a hidden window owned by the
 * calling thread; it lives until MISCDestroyCommWnd, the library's unload
 * or the end of that thread. Its timer (every 100 ms) moves the data of all
 * polled serial transfers and makes their callbacks, and it runs only while
 * that thread dispatches its messages. A thread with a platform message
 * loop does so already; any other thread calls, from time to time,
 *
 *     #include "platform/message_loop.h"       (libbrevix_platform)
 *     int BrevixWaitAndDispatch(uint32_t timeoutMs);
 *
 * for example `while (!done) BrevixWaitAndDispatch(100);` (0 dispatches
 * what is due without waiting). Meanwhile MISCReadComm, MISCWriteComm,
 * MISCTerminate, MISCCloseComm and a new polled transfer called on another
 * thread wait (10 s at most) for that thread to drop the port's polled
 * transfer. */

/* USB ICE polled transfers: called on the poll thread with the result. */
typedef struct MISCUsbPollResult {
  uint16_t tag;
  uint16_t status; /* 5 all transferred, 4 otherwise */
  uint32_t transferred;
  uint32_t remaining;
  MISCCallback callback;
} MISCUsbPollResult;
typedef void (*MISCUsbPollCallback)(const MISCUsbPollResult* result);

/* Device control block of a serial port (the classic 28-byte layout). */
typedef struct MISCDcb {
  uint32_t DCBlength;
  uint32_t BaudRate;
  uint32_t Flags; /* bit 0 binary, 1 parity, 2 CTS flow, 3 DSR flow, 4-5 DTR
                     control, 6 DSR sensitivity, 7 TX continue on XOFF,
                     8 out X, 9 in X, 10 error char, 11 null, 12-13 RTS
                     control, 14 abort on error */
  uint16_t wReserved;
  uint16_t XonLim;
  uint16_t XoffLim;
  uint8_t ByteSize;
  uint8_t Parity;   /* 0 none, 1 odd, 2 even, 3 mark, 4 space */
  uint8_t StopBits; /* 0 one, 1 one and a half, 2 two */
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  uint16_t wReserved1;
} MISCDcb;

/* Status of a serial port's queues (MISCGetCommError). */
typedef struct MISCComStat {
  uint32_t Flags;
  uint32_t cbInQue;
  uint32_t cbOutQue;
} MISCComStat;

/* Request record of the utility exports. Packed: 28 bytes with 32-bit
 * addresses, 36 with 64-bit ones; the first 20 bytes are the same on both. */
#pragma pack(push, 1)
typedef struct MISCIrp {
  uint32_t IceId;
  uint16_t Function;
  uint8_t StatusClass; /* 3 after a failed check */
  uint8_t OutKind;
  uint16_t Status;    /* 0xFFFF after a failed check */
  uint16_t MessageId; /* libtovrel message id of the failure (263..267) */
  uint32_t InSize;
  uint32_t OutSize;
  void* InBuffer;
  void* OutBuffer;
} MISCIrp;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(MISCDcb) == 28, "MISCDcb is 28 bytes");
static_assert(sizeof(MISCComStat) == 12, "MISCComStat is 12 bytes");
static_assert(sizeof(MISCIrp) == (sizeof(void*) == 4 ? 28 : 36), "MISCIrp layout");
static_assert(offsetof(MISCIrp, InBuffer) == 20, "MISCIrp addresses follow the sizes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(MISCDcb) == 28, "MISCDcb is 28 bytes");
_Static_assert(sizeof(MISCComStat) == 12, "MISCComStat is 12 bytes");
_Static_assert(sizeof(MISCIrp) == (sizeof(void*) == 4 ? 28 : 36), "MISCIrp layout");
_Static_assert(offsetof(MISCIrp, InBuffer) == 20, "MISCIrp addresses follow the sizes");
#endif

/* ---- Channels ---------------------------------------------------------- */

/* name: "COMn", "LPTn" (n 1..3, optionally followed by ECP or ROM) or
 * "USBn" after a MISCUsbEnum that found devices. The queue sizes go to
 * serial and parallel ports. Returns the handle or -1. */
MISC_API int32_t MISCOpenComm(const char* name, uint32_t inQueueSize, uint32_t outQueueSize);
MISC_API int32_t MISCCloseComm(int32_t handle);
MISC_API int32_t MISCTerminate(int32_t handle);
MISC_API uint32_t MISCReadComm(int32_t handle, void* buffer, uint32_t length);
MISC_API uint32_t MISCWriteComm(int32_t handle, const void* buffer, uint32_t length,
                                uint32_t option);
MISC_API int32_t MISCPollReadComm(int32_t handle, void* buffer, uint32_t length, uint32_t param,
                                  MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                  uint32_t timeoutMs);
MISC_API int32_t MISCPollWriteComm(int32_t handle, void* buffer, uint32_t length, uint32_t param,
                                   MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                   uint32_t timeoutMs);
/* Parallel channels only; note the length comes before the buffer. */
MISC_API int32_t MISCNextReadComm(int32_t handle, uint32_t length, void* buffer, uint32_t param,
                                  MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                  uint32_t timeoutMs);
MISC_API int32_t MISCNextWriteComm(int32_t handle, uint32_t length, void* buffer, uint32_t param,
                                   MISCCallback callback, uint32_t tag, uint32_t intervalMs,
                                   uint32_t timeoutMs);
/* bytesReturned receives the count of outBuffer bytes filled. */
MISC_API int32_t MISCDevIoCtrl(int32_t handle, uint32_t ioControlCode, void* inBuffer,
                               uint32_t inSize, void* outBuffer, uint32_t outSize,
                               uint32_t* bytesReturned, void* overlapped);
MISC_API int32_t MISCSetCommTimeOut(int32_t handle, uint32_t firstTimeout, uint32_t secondTimeout);
MISC_API int32_t MISCSetRecRange(int32_t handle, uint32_t range);
MISC_API int32_t MISCSetCallback(int32_t handle, MISCCallback routine);
/* The channel's device handle; -1 for a handle that is not open. */
MISC_API intptr_t MISCGetDevIfWinHandle(int32_t handle);
/* Closes every channel, then counts the devices of USB type 1..9; a
 * nonzero count selects the type for later "USBn" opens. */
MISC_API uint32_t MISCUsbEnum(uint32_t usbType);
MISC_API int32_t MISCUsbGetParentDevInst(int32_t handle, int32_t levels, uint32_t* out);
/* High 16 bits: LPT1..LPT3 present; low 16 bits: COM1..COM16 present. */
MISC_API uint32_t MISCGetSPInfo(void);
/* Returns the previous mode; see MISC_ERROR_MODE_MESSAGE_BOX. */
MISC_API uint32_t MISCSetErrorMode(uint32_t mode);
MISC_API int32_t MISCDestroyCommWnd(void);

/* ---- Serial ports ------------------------------------------------------ */

MISC_API int32_t MISCBuildCommDCB(int32_t handle, const char* definition, MISCDcb* dcb);
MISC_API int32_t MISCClearCommBreak(int32_t handle);
MISC_API int32_t MISCSetCommBreak(int32_t handle);
MISC_API int32_t MISCEnableCommNotification(int32_t handle, uint32_t value1, uint32_t value2,
                                            uint32_t value3);
MISC_API int32_t MISCEscapeCommFunction(int32_t handle, uint32_t function);
/* queue: 0 output, 1 input. */
MISC_API int32_t MISCFlushComm(int32_t handle, uint32_t queue);
MISC_API uint32_t MISCGetCommError(int32_t handle, MISCComStat* status);
MISC_API int32_t MISCGetCommEventMask(int32_t handle, uint32_t* mask);
MISC_API int32_t MISCSetCommEventMask(int32_t handle, uint32_t mask);
MISC_API int32_t MISCGetCommState(int32_t handle, MISCDcb* dcb);
MISC_API int32_t MISCSetCommState(int32_t handle, MISCDcb* dcb);
MISC_API int32_t MISCTransmitCommChar(int32_t handle, int32_t character);
/* direction 0: wait until the output queue holds at most count bytes;
 * 1: until the input queue holds at least count bytes. */
MISC_API int32_t MISCWaitComm(int32_t handle, uint32_t direction, uint32_t count,
                              uint32_t timeoutMs);

/* ---- Firmware (in-system programming) ---------------------------------- */

MISC_API int32_t MISCEnterIspMode(int32_t handle, void* buffer, uint32_t size, uint32_t* returned);
MISC_API int32_t MISCDownloadFw(int32_t handle, uint32_t address, const void* data,
                                uint32_t length);
MISC_API int32_t MISCEraseFw(int32_t handle);
/* result: 1 blank, 0 not blank, 2 unknown. */
MISC_API int32_t MISCBlankCheckFw(int32_t handle, uint32_t* result);
MISC_API int32_t MISCLeaveIspMode(int32_t handle);
MISC_API uint32_t MISCGetHWID(int32_t handle, void* buffer, uint32_t length);

/* ---- Request records ---------------------------------------------------- */

MISC_API MISCIrp* MISCNoSupportFun(MISCIrp* record);
MISC_API int32_t MISCCheckICEID(MISCIrp* record, int32_t id);
MISC_API int32_t MISCCheckIn(MISCIrp* record, uint32_t length);
MISC_API int32_t MISCCheckOut(MISCIrp* record, uint32_t kind, uint32_t length);
/* Stores a new record at *recordOut (null when out of memory); release it
 * with MISCFreeIRP. */
MISC_API int32_t MISCSetupIRP(uint32_t iceId, uint32_t function, MISCIrp** recordOut,
                              uint32_t inSize, uint32_t outSize, uint32_t outKind);
MISC_API void MISCFreeIRP(MISCIrp* record);

/* ---- Utilities ---------------------------------------------------------- */

/* Paints "<percent>%" over a bar in a platform window's pixel surface. */
MISC_API int32_t MISCSetMeter(void* window, uint32_t percent);
/* Busy-waits; returns the milliseconds that passed. */
MISC_API uint32_t MISCDelay(uint32_t milliseconds);
/* Negative offsets count as 0; count 0xFFFFFFFF copies to the end. Returns
 * 0 or the libtovrel message id of the failure (262, 299, 300, 301). */
MISC_API uint32_t MISCCopyFile(const char* sourcePath, const char* destinationPath,
                               int32_t sourceOffset, int32_t destinationOffset, uint32_t count,
                               uint32_t chunkSize);
/* Line feeds, plus one for a last line without one; 0 on failure. */
MISC_API uint32_t MISCGetFileLines(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* MISC_COMM_API_H */
