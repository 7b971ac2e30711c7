/* EasyUSB: data transfers with the attached PDIUSBD12 device, on its data
 * endpoints by number. The library finds the device by itself (the first
 * present interface of the PDIUSBD12 interface class) and reaches endpoint
 * n through the interface's pipe PIPEnn.
 *
 * Each call moves one block of `count` bytes and waits for it up to
 * `timeoutMs`; a block still running then is cancelled. Both calls are
 * safe from any thread. */
#ifndef BREVIX_EASYUSB_H
#define BREVIX_EASYUSB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define EASYUSB_API __attribute__((visibility("default")))
#else
#define EASYUSB_API
#endif

/* Endpoint numbers the library accepts: 0 to EASYUSB_MAX_PIPE. */
#define EASYUSB_MAX_PIPE 15

/* Reads up to `count` bytes from endpoint `pipe` into `buffer`: the bytes
 * placed there (0 when the device sent an empty packet), or -1 when there
 * is no device, the endpoint cannot be opened, the transfer failed or timed
 * out, or an argument is invalid (no buffer, a count of 0 or above
 * INT32_MAX, a pipe above EASYUSB_MAX_PIPE). */
EASYUSB_API int32_t ReadData(uint32_t pipe, void* buffer, uint32_t count, uint32_t timeoutMs);

/* Writes `count` bytes from `buffer` to endpoint `pipe`: the bytes the
 * device took, or -1 as for ReadData. */
EASYUSB_API int32_t WriteData(uint32_t pipe, const void* buffer, uint32_t count,
                              uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* BREVIX_EASYUSB_H */
