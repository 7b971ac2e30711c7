/*
 * Calls on the device handle that libcomm's MISCGetDevIfWinHandle hands
 * out for a HID-handle channel (USB type 5: the device interface itself)
 * or a mass-storage channel (USB type 7: the drive's volume). The handle
 * stays the channel's: it is valid until the channel is closed.
 */
#ifndef BREVIX_PLATFORM_USB_DEVICE_HANDLE_H
#define BREVIX_PLATFORM_USB_DEVICE_HANDLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results: the Windows error numbers. */
#define BREVIX_ERROR_SUCCESS 0u
#define BREVIX_ERROR_INVALID_FUNCTION 1u  /* a request the device does not know */
#define BREVIX_ERROR_INVALID_HANDLE 6u    /* not an open channel's handle */
#define BREVIX_ERROR_GEN_FAILURE 31u      /* the device refused */
#define BREVIX_ERROR_INVALID_PARAMETER 87u
#define BREVIX_ERROR_SEM_TIMEOUT 121u     /* no answer within the wait; cancelled */

/* Sends the device I/O control request `code` with `inputSize` bytes of
 * `input` and room for `outputSize` bytes of reply in `output`, and waits
 * at most `timeoutMs` for it (a request still running then is cancelled
 * before the call returns, so the buffers are free again). On a HID
 * handle, input is an 8-byte USB setup packet followed by its data stage
 * (codes 0x0022203C vendor IN, 0x00222040 vendor OUT); on a volume, the
 * storage property query (0x002D1400). *returned (when not null) gets the
 * bytes of reply. Returns BREVIX_ERROR_SUCCESS or why it failed. */
__attribute__((visibility("default"))) uint32_t BrevixDeviceIoControl(
    intptr_t handle, uint32_t code, const void* input, uint32_t inputSize, void* output,
    uint32_t outputSize, uint32_t* returned, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* BREVIX_PLATFORM_USB_DEVICE_HANDLE_H */
