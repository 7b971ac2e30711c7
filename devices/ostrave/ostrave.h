/*
 * libostrave: access to 25-series SPI flash programmers.
 *
 * Eleven functions, all returning a 32-bit int. "True" is 1, "false" is 0.
 * A caller that knows only these eleven gets all it needs; the optional
 * functions further down say what the eleven cannot (the chip's name and
 * JEDEC id, its status registers, why a call failed). Bind them by name
 * when they are there, and do without them when they are not.
 *
 * Any function may be called from any thread. Calls on handles of one
 * programmer go one at a time; handles of different programmers (Open(0),
 * Open(1), ...) work at the same time, each from its own thread. Bad
 * handles, null pointers and counts outside 0..8192 answer false (Open: a
 * negative handle), never crash; out values are 0 after any failure.
 *
 * The program binds the functions by name (dlopen/dlsym); the typedefs
 * below give the pointer type for each name.
 *
 * OSTRAVE_BACKEND picks the programmer: "sim" (default) is the simulated
 * one of devices/sim, steered by OSTRAVE_SIM_PLUG, OSTRAVE_SIM_CHIP,
 * OSTRAVE_SIM_JEDEC, OSTRAVE_SIM_STATUS, OSTRAVE_SIM_SFDP and
 * OSTRAVE_SIM_FAULTS (devices/sim/sim_settings.h), which stands in for any
 * chip of the library's table; "ch341a" is every
 * CH341A attached over USB (1a86:5512); "ch347" every CH347T (1a86:55db,
 * mode 1) and CH347F (1a86:55de), the CH347Ts first; "ft232h" every FTDI
 * MPSSE adapter, FT232H (0403:6014), then FT2232H (0403:6010, channel A,
 * or B by OSTRAVE_FT232H_INTERFACE=B), then FT4232H (0403:6011); "auto" is
 * one programmer: the first CH347 attached, else the first FTDI adapter,
 * else the first CH341A, else none.
 * Under "auto" Enum answers 1 or 0 and Open(0) opens the one chosen at
 * that Open; the choice is made again at each Enum and Open, so a CH347
 * plugged in later wins from the next Open on. With an unknown or
 * unavailable back end Enum answers 0.
 *
 * A CH347 clocks SPI at OSTRAVE_CH347_CLOCK MHz: 60, 30 (default), 15,
 * 7.5, 3.75 or 1.875; another value counts as 30, said once on stderr. An
 * FTDI adapter at OSTRAVE_FT232H_CLOCK MHz: 30, 15 (default), 10, 7.5, 6,
 * 5, 3.75, 3, 2.5, 2, 1.5 or 1; another value counts as 15.
 * XB90T4SetSpiClock changes it for one programmer while it is open.
 *
 * Chips of 128 KiB to 128 MiB are identified by their JEDEC id from the
 * library's chip table (by SFDP's size where parts of several sizes share
 * an id), else by SFDP, else (old parts) by their RES signature. Above
 * 16 MiB the library uses the chip's 4-byte addressing (for a chip the
 * table lacks: the way its SFDP names; none named: its first 16 MiB only)
 * and leaves it in 3-byte addressing at Close.
 *
 * The library writes nothing on stderr unless OSTRAVE_DEBUG is set (to
 * anything but 0): then it says what it finds and why calls fail, for
 * whoever debugs it. A program words failures from the reasons below
 * (XB90T4GetLastError, XB90T4GetOpenError).
 */
#ifndef BREVIX_OSTRAVE_H
#define BREVIX_OSTRAVE_H

#include <stdint.h>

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

/* Number of attached programmers. */
OSTRAVE_API int XB90T4Enum(void);

/* Opens programmer `index` (0 .. Enum() - 1). Returns a handle > 0, or a
 * negative value. Handles are not reused; unplugging kills a handle for
 * good (Close it). */
OSTRAVE_API int XB90T4Open(int index);

/* True when the programmer behind `handle` answers (a USB programmer: its
 * device descriptor and one SPI transaction). */
OSTRAVE_API int XB90T4UsbSelfTest(int handle);

/* Releases `handle`. True when it was open. */
OSTRAVE_API int XB90T4Close(int handle);

/* Announces the chip family (5) and its size in bytes (0 = not known yet).
 * True when a chip answers in the socket. */
OSTRAVE_API int XB90T4SetFlashInfo(int handle, int family, int size);

/* Sets the write-time value (5 while detecting, 500 while programming).
 * True when a chip answers in the socket. */
OSTRAVE_API int XB90T4SetWriteTime(int handle, int write_time);

/* Identifies the chip: *family = 5, *size_code = 16 + log2(size / 128 KiB):
 * 16 (0x10) for 128 KiB, 17 for 256 KiB, ... 22 for 8 MiB, 23 for 16 MiB,
 * 24 for 32 MiB, 25 for 64 MiB, 26 for 128 MiB. A chip that answers but
 * whose size neither the chip table nor SFDP tells gets size code 0 (true
 * all the same): the caller must let the user pick the size. */
OSTRAVE_API int XB90T4GetFlashInfo(int handle, int* family, int* size_code);

/* Erases the whole chip (by its chip erase, or where it has none by its
 * die or block erases); true once the chip's status says the erase
 * finished (and its erase-fail flag, where it has one, says it did not
 * fail). A chip that never started the erase is read whole instead: true
 * only when every byte reads 0xFF. Refused (false, nothing erased) while
 * the status register protects any block. */
OSTRAVE_API int XB90T4InitFlash(int handle);

/* Programs `count` (0..8192) bytes at chip `address`; *written = bytes
 * programmed. A run that touches a write-protected range is refused whole
 * (nothing programmed). Every page is known to have taken, or the call
 * fails. Into cells that this handle erased (and nothing wrote since) that
 * is all; elsewhere the bytes are read back too, and when the chip does
 * not hold them (cells not erased) the call fails. A run that crosses the
 * chip end is cut at the end; a start at or past the end or an absent chip
 * fails. For a chip of unknown size the end is the size given to
 * SetFlashInfo, else 16 MiB; without a known way to address it past
 * 16 MiB, a call above 16 MiB fails (OSTRAVE_ERROR_UNSUPPORTED) instead
 * of wrapping onto the chip's start. The same ends hold for Read. */
OSTRAVE_API int XB90T4Program(int handle, const unsigned char* buffer, int count,
                              unsigned int address, int* written);

/* Reads `count` (0..8192) bytes at chip `address` into `buffer`;
 * *bytes_read = bytes placed, never more than `count`. A run that crosses
 * the chip end is cut at the end; a start at or past the end fails. */
OSTRAVE_API int XB90T4Read(int handle, unsigned char* buffer, int count,
                           unsigned int address, int* bytes_read);

/* Kept for binding only: changes nothing and returns 1. */
OSTRAVE_API int XB90T4SetBP1(void);

/* ---- Optional functions ---------------------------------------------------
 *
 * A library may lack them; bind each by name and check for null.
 */

/* Reasons of the last failure (XB90T4GetLastError). */
#define OSTRAVE_ERROR_NONE 0
#define OSTRAVE_ERROR_NO_CHIP 1       /* no chip answers in the socket */
#define OSTRAVE_ERROR_PROTECTED 2     /* the status register protects the range */
#define OSTRAVE_ERROR_VERIFY 3        /* the chip does not hold what was written */
#define OSTRAVE_ERROR_TIMEOUT 4       /* the chip stayed busy */
#define OSTRAVE_ERROR_DEVICE 5        /* the programmer failed or is gone */
#define OSTRAVE_ERROR_ARGUMENT 6      /* a bad argument */
#define OSTRAVE_ERROR_CHIP_CHANGED 7  /* another chip answers than the one detected */
#define OSTRAVE_ERROR_UNSUPPORTED 8   /* the chip cannot do that */
#define OSTRAVE_ERROR_RANGE 9         /* the address lies past the chip end */
#define OSTRAVE_ERROR_HANDLE 10       /* not an open handle */
#define OSTRAVE_ERROR_FAULT 11        /* a fault the simulator was told to make */
#define OSTRAVE_ERROR_REFUSED 12      /* the chip refused a write enable or status write */
/* Reasons only XB90T4GetOpenError gives. */
#define OSTRAVE_ERROR_NO_PROGRAMMER 13 /* none attached, or OSTRAVE_BACKEND names none */
#define OSTRAVE_ERROR_NO_ACCESS 14     /* no permission to open it: the text names the udev rule */
#define OSTRAVE_ERROR_IN_USE 15        /* another program or driver holds it */
#define OSTRAVE_ERROR_WRONG_MODE 16    /* attached in a mode without SPI: the text says what to set */

/* Largest text of XB90T4GetLastError, with its terminating zero. */
#define OSTRAVE_ERROR_TEXT_MAX 256

/* Why the last failed call on `handle` failed: the reason code as result,
 * and a short English text (stable, for showing to the user; "" after a
 * call that succeeded) copied into `text`, cut to `capacity` bytes with
 * its terminating zero. `text` may be null. A handle that is not open
 * answers OSTRAVE_ERROR_HANDLE. */
OSTRAVE_API int XB90T4GetLastError(int handle, char* text, int capacity);

/* Why the calling thread's last XB90T4Enum found no programmer, or its
 * last XB90T4Open failed: the reason as result (OSTRAVE_ERROR_NONE when
 * that call found one), and a text to show, copied as XB90T4GetLastError
 * copies it: "no permission to open the CH341A (USB id 1a86:5512): install
 * 71-brevix-ch341a.rules into /etc/udev/rules.d, then plug it in again",
 * "a CH341A is attached in serial mode ...". Under "auto" the most telling
 * finding of the kinds asked; two kinds that are both absent are named
 * together. */
OSTRAVE_API int XB90T4GetOpenError(char* text, int capacity);

/* Flags of OstraveChipInfo. */
#define OSTRAVE_CHIP_IN_TABLE 0x01    /* the chip table knows the JEDEC id */
#define OSTRAVE_CHIP_SIZE_KNOWN 0x02  /* size is the chip's (table, SFDP or RES) */
#define OSTRAVE_CHIP_SFDP 0x04        /* the facts came from the chip's SFDP */
#define OSTRAVE_CHIP_RES_ONLY 0x08    /* an old part: only its RES signature answered */
#define OSTRAVE_CHIP_4BYTE 0x10       /* addressed with 4 bytes above 16 MiB */
#define OSTRAVE_CHIP_AAI 0x20         /* written by SST's AAI word program */
#define OSTRAVE_CHIP_FORCED 0x40      /* the facts are the table's chip that XB90T4ForceChip named */

typedef struct OstraveChipInfo {
  uint32_t struct_size;  /* set by the caller: sizeof(OstraveChipInfo) */
  uint32_t jedec_id;     /* manufacturer, type, capacity: 0xEF4018; 0 for RES_ONLY */
  uint32_t flags;        /* OSTRAVE_CHIP_* */
  uint32_t page_size;    /* bytes */
  uint64_t size;         /* bytes; 0 when not known */
  uint32_t status_registers; /* status registers the chip has (1..3) */
  uint16_t min_mv;       /* the supply range its datasheet gives, millivolts */
  uint16_t max_mv;       /* (1650..1950 for a 1.8 V part); both 0 when not in the table */
  char maker[32];        /* "Winbond"; "" when not in the table */
  char name[32];         /* "W25Q128JV"; "" when not in the table */
} OstraveChipInfo;

/* Identifies the chip in the socket now and describes it. False without a
 * chip, or when info->struct_size is smaller than this structure. */
OSTRAVE_API int XB90T4GetChipInfo(int handle, OstraveChipInfo* info);

/* Takes the facts of the table's chip `chip` (its name, or its JEDEC id as
 * six hex digits) for the chip in the socket of this handle, from the next
 * identification on, whatever id the chip answers: for a chip that does not
 * identify itself. A socket where nothing answers stays empty. GetChipInfo
 * then gives the table's name and facts with OSTRAVE_CHIP_FORCED, and
 * jedec_id what the chip itself answered. Null or "" goes back to the
 * chip's own identification. False (OSTRAVE_ERROR_ARGUMENT) when the table
 * has no such chip. Until the handle closes. */
OSTRAVE_API int XB90T4ForceChip(int handle, const char* chip);

/* Reads the status registers into regs[0..] (SR1 first; Macronix: the
 * status and the configuration register); *count = registers read. */
OSTRAVE_API int XB90T4ReadStatus(int handle, unsigned char* regs, int capacity, int* count);

#define OSTRAVE_STATUS_VOLATILE 0x01  /* until power-off, where the chip has such bits */

/* Writes the first `count` status registers from regs[]; only the bits the
 * chip lets a status write change are written, the registers after `count`
 * are kept. With the write enable the chip needs (06h; 50h for SST and for
 * OSTRAVE_STATUS_VOLATILE), waits for the write and reads it back: true
 * when the chip holds the new value. */
OSTRAVE_API int XB90T4WriteStatus(int handle, const unsigned char* regs, int count, int flags);

/* Clears block protection: the BP bits (and CMP) to 0, every other bit as
 * it was, written to the non-volatile bits. True when nothing is protected
 * afterwards. It fails (OSTRAVE_ERROR_REFUSED) when the chip keeps its
 * status, e.g. SRP/BPL set while the WP# pin is held low. */
OSTRAVE_API int XB90T4ClearProtection(int handle);

/* The protected range now: bytes *begin .. *end - 1; both 0 when none. */
OSTRAVE_API int XB90T4GetProtection(int handle, uint64_t* begin, uint64_t* end);

/* Protects bytes begin .. end - 1 (begin == end: nothing) with the chip's
 * block-protect bits (BP, TB, SEC, CMP, as far as a status write may change
 * them), written to the non-volatile bits, every other bit as it was. True
 * when the chip protects exactly that range afterwards. When no setting of
 * those bits protects exactly that range: false (OSTRAVE_ERROR_UNSUPPORTED)
 * with nothing written, and *near_begin, *near_end the range it can protect
 * that differs from the one asked for in the fewest bytes. Either pointer
 * may be null. */
OSTRAVE_API int XB90T4SetProtection(int handle, uint64_t begin, uint64_t end,
                                    uint64_t* near_begin, uint64_t* near_end);

/* The name of bit `bit` (0..7) of status register `reg` (0..2), such as
 * "BP0", "TB", "SEC", "CMP", "SRP0", "QE"; "" for a bit without a name. */
OSTRAVE_API int XB90T4GetStatusBitName(int handle, int reg, int bit, char* name, int capacity);

/* Flags of OstraveProgrammerInfo. */
#define OSTRAVE_PROGRAMMER_SIMULATED 0x01  /* no hardware: devices/sim answers */
#define OSTRAVE_PROGRAMMER_CLOCK_SET 0x02  /* XB90T4SetSpiClock can change the clock */

typedef struct OstraveProgrammerInfo {
  uint32_t struct_size;  /* set by the caller: sizeof(OstraveProgrammerInfo) */
  uint32_t flags;        /* OSTRAVE_PROGRAMMER_* */
  uint32_t spi_khz;      /* the SPI clock now, kHz (CH341A: its fixed 1400); 0: none */
  uint16_t usb_vendor;   /* 0x1A86, 0x0403; 0 for the simulated programmer */
  uint16_t usb_product;  /* 0x5512, 0x55DB, 0x55DE, 0x6014, 0x6010, 0x6011; 0: the simulated one */
  char backend[16];      /* the back end that opened it: "sim", "ch341a", "ch347", "ft232h" */
  char name[32];         /* "simulated", "CH341A", "CH347T", "CH347F", "FT232H", "FT2232H",
                            "FT4232H" */
} OstraveProgrammerInfo;

/* Describes the programmer behind `handle`, with the back end that opened
 * it (under "auto" the one chosen). False when it is gone, or when
 * info->struct_size is smaller than this structure. */
OSTRAVE_API int XB90T4GetProgrammerInfo(int handle, OstraveProgrammerInfo* info);

/* Sets the SPI clock of the programmer behind `handle` to the fastest it
 * has at or below `khz` (below its slowest: its slowest), for every handle
 * open on it, until its last handle closes; the next Open starts at its
 * setting (OSTRAVE_CH347_CLOCK, OSTRAVE_FT232H_CLOCK) again. Answers the
 * clock now set, in kHz (a CH347's 60000 .. 1875, an FTDI adapter's 30000
 * .. 1000), or 0 after a failure: `khz` not
 * positive (OSTRAVE_ERROR_ARGUMENT), the programmer gone
 * (OSTRAVE_ERROR_DEVICE). A CH341A cannot change its clock: it answers
 * its fixed 1400 whatever is asked; the simulated programmer answers 0
 * (OSTRAVE_ERROR_UNSUPPORTED). */
OSTRAVE_API int XB90T4SetSpiClock(int handle, int khz);

/* The sizes in bytes the chip erases by address, smallest first (4096,
 * 32768, 65536 for most; larger for a die erase), into sizes[0..];
 * *count = the sizes placed, at most `capacity`. 0 sizes: the chip erases
 * only as a whole. */
OSTRAVE_API int XB90T4GetEraseSizes(int handle, uint32_t* sizes, int capacity, int* count);

/* Erases `length` bytes at chip `address`, both multiples of the chip's
 * smallest erase size, by the fewest and largest of its erase commands
 * that fit (the whole chip: as XB90T4InitFlash), and waits for each. A
 * long range takes long (a 64 KiB block some 150 ms): a caller that shows
 * progress erases in pieces. Refused whole (nothing erased) while block
 * protection covers any byte of it (OSTRAVE_ERROR_PROTECTED), for a range
 * not on the erase units (OSTRAVE_ERROR_ARGUMENT) or past the chip end
 * (OSTRAVE_ERROR_RANGE). Programs into the erased cells need no read-back,
 * as after InitFlash. */
OSTRAVE_API int XB90T4EraseRange(int handle, unsigned int address, unsigned int length);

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
typedef int (*XB90T4GetLastErrorFn)(int handle, char* text, int capacity);
typedef int (*XB90T4GetOpenErrorFn)(char* text, int capacity);
typedef int (*XB90T4GetChipInfoFn)(int handle, OstraveChipInfo* info);
typedef int (*XB90T4ForceChipFn)(int handle, const char* chip);
typedef int (*XB90T4ReadStatusFn)(int handle, unsigned char* regs, int capacity, int* count);
typedef int (*XB90T4WriteStatusFn)(int handle, const unsigned char* regs, int count, int flags);
typedef int (*XB90T4ClearProtectionFn)(int handle);
typedef int (*XB90T4GetProtectionFn)(int handle, uint64_t* begin, uint64_t* end);
typedef int (*XB90T4SetProtectionFn)(int handle, uint64_t begin, uint64_t end,
                                     uint64_t* near_begin, uint64_t* near_end);
typedef int (*XB90T4GetStatusBitNameFn)(int handle, int reg, int bit, char* name, int capacity);
typedef int (*XB90T4GetProgrammerInfoFn)(int handle, OstraveProgrammerInfo* info);
typedef int (*XB90T4SetSpiClockFn)(int handle, int khz);
typedef int (*XB90T4GetEraseSizesFn)(int handle, uint32_t* sizes, int capacity, int* count);
typedef int (*XB90T4EraseRangeFn)(int handle, unsigned int address, unsigned int length);

#ifdef __cplusplus
}
#endif

#endif /* BREVIX_OSTRAVE_H */
