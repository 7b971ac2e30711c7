/* Through the handle of a mass-storage channel (USB type 7), asks the
 * first USB drive for its storage descriptor and prints the drive's vendor
 * and product. The handle's calls come from libbrevix_platform. */
#include <stdio.h>
#include <string.h>

#include "comm/misc_comm_api.h"
#include "platform/usb/device_handle.h"

#define STORAGE_QUERY_PROPERTY 0x002D1400u

/* The text at `offset` in the descriptor, or "" when there is none. */
static const char* Text(const unsigned char* reply, unsigned got, unsigned at) {
  unsigned offset = 0;
  memcpy(&offset, reply + at, sizeof offset);
  if (offset == 0 || offset >= got || memchr(reply + offset, 0, got - offset) == NULL) return "";
  return (const char*)reply + offset;
}

int main(void) {
  MISCSetErrorMode(0);
  if (MISCUsbEnum(7) == 0) {
    printf("no USB drive\n");
    return 0;
  }
  int32_t channel = MISCOpenComm("USB0", 0, 0);
  if (channel == MISC_INVALID_HANDLE) {
    printf("USB0 does not open\n");
    return 1;
  }
  /* StorageDeviceProperty, PropertyStandardQuery, 4 more bytes. */
  unsigned char query[12] = {0};
  unsigned char reply[512] = {0};
  uint32_t got = 0;
  uint32_t error = BrevixDeviceIoControl(MISCGetDevIfWinHandle(channel), STORAGE_QUERY_PROPERTY,
                                         query, sizeof query, reply, sizeof reply - 1, &got, 5000);
  if (error != BREVIX_ERROR_SUCCESS || got < 36) {
    printf("USB0: query failed, error %u\n", (unsigned)error);
  } else {
    printf("USB0: vendor \"%s\", product \"%s\"\n", Text(reply, got, 12), Text(reply, got, 16));
  }
  MISCCloseComm(channel);
  return error == BREVIX_ERROR_SUCCESS ? 0 : 1;
}
