/*
 * libostrave: access to a 25-series SPI flash programmer.
 *
 * Eleven functions, all returning a 32-bit int. "True" is 1, "false" is 0.
 * Every function may be called from two threads at once; calls are
 * serialised inside the library. Bad handles, null pointers and counts
 * outside 0..8192 answer false (Open: a negative handle), never crash; out
 * values are 0 after any failure.
 *
 * The program binds the functions by name (dlopen/dlsym); the typedefs
 * below give the pointer type for each name.
 *
 * OSTRAVE_BACKEND picks the programmer: "sim" (default) is the simulated
 * one of devices/sim, steered by OSTRAVE_SIM_PLUG, OSTRAVE_SIM_CHIP,
 * OSTRAVE_SIM_STATUS and OSTRAVE_SIM_FAULTS (devices/sim/sim_settings.h).
 * With an unknown or unavailable back end Enum answers 0.
 */
#ifndef BREVIX_OSTRAVE_H
#define BREVIX_OSTRAVE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OSTRAVE_API __attribute__((visibility("default")))
#else
#define OSTRAVE_API
#endif

/* File name the program loads. */
#define OSTRAVE_LIBRARY_NAME "libostrave.so"

/* Chip family of 25-series SPI flash chips (SetFlashInfo, GetFlashInfo). */
#define OSTRAVE_FAMILY_SPI25 5

/* Largest byte count of one Program or Read call. */
#define OSTRAVE_MAX_TRANSFER 8192

/* Number of attached programmers: 0 or 1. */
OSTRAVE_API int XB90T4Enum(void);

/* Opens programmer `index` (0). Returns a handle > 0, or a negative value.
 * Handles are not reused; unplugging kills a handle for good (Close it). */
OSTRAVE_API int XB90T4Open(int index);

/* True when the programmer behind `handle` answers. */
OSTRAVE_API int XB90T4UsbSelfTest(int handle);

/* Releases `handle`. True when it was open. */
OSTRAVE_API int XB90T4Close(int handle);

/* Announces the chip family (5) and its size in bytes (0 = not known yet).
 * True when a chip answers in the socket. */
OSTRAVE_API int XB90T4SetFlashInfo(int handle, int family, int size);

/* Sets the write-time value (5 while detecting, 500 while programming).
 * True when a chip answers in the socket. */
OSTRAVE_API int XB90T4SetWriteTime(int handle, int write_time);

/* Identifies the chip: *family = 5, *size_code = the chip's electronic
 * signature (0x10 for 128 KiB, 0x11 for 256 KiB, ... 0x16 for 8 MiB,
 * 0x17 for 16 MiB). */
OSTRAVE_API int XB90T4GetFlashInfo(int handle, int* family, int* size_code);

/* Erases the whole chip; true once every byte reads 0xFF. */
OSTRAVE_API int XB90T4InitFlash(int handle);

/* Programs `count` (0..8192) bytes at chip `address`; *written = bytes
 * programmed. The bytes are read back: when the chip does not hold them
 * (cells not erased, a write-protected range) the call fails. A run that
 * crosses the chip end is cut at the end; a start at or past the end or an
 * absent chip fails. */
OSTRAVE_API int XB90T4Program(int handle, const unsigned char* buffer, int count,
                              unsigned int address, int* written);

/* Reads `count` (0..8192) bytes at chip `address` into `buffer`;
 * *bytes_read = bytes placed, never more than `count`. A run that crosses
 * the chip end is cut at the end; a start at or past the end fails. */
OSTRAVE_API int XB90T4Read(int handle, unsigned char* buffer, int count,
                           unsigned int address, int* bytes_read);

/* Kept for binding only: changes nothing and returns 1. */
OSTRAVE_API int XB90T4SetBP1(void);

typedef int (*XB90T4EnumFn)(void);
typedef int (*XB90T4OpenFn)(int index);
typedef int (*XB90T4UsbSelfTestFn)(int handle);
typedef int (*XB90T4CloseFn)(int handle);
typedef int (*XB90T4SetFlashInfoFn)(int handle, int family, int size);
typedef int (*XB90T4SetWriteTimeFn)(int handle, int write_time);
typedef int (*XB90T4GetFlashInfoFn)(int handle, int* family, int* size_code);
typedef int (*XB90T4InitFlashFn)(int handle);
typedef int (*XB90T4ProgramFn)(int handle, const unsigned char* buffer, int count,
                               unsigned int address, int* written);
typedef int (*XB90T4ReadFn)(int handle, unsigned char* buffer, int count,
                            unsigned int address, int* bytes_read);
typedef int (*XB90T4SetBP1Fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* BREVIX_OSTRAVE_H */
