#include <stdio.h>
#include <string.h>
#include "comm/misc_comm_api.h"
#include "msg/tovrel.h"

int main(void) {
  MISCSetErrorMode(0);  /* no message boxes: read failures back instead */
  int32_t port = MISCOpenComm("COM1", 4096, 4096);
  if (port == MISC_INVALID_HANDLE) {
    fprintf(stderr, "COM1: %s\n", TOVRELGetLastErrorStr(0));
    return 1;
  }
  printf("%u bytes sent\n", (unsigned)MISCWriteComm(port, "hello\r\n", 7, 0));
  return MISCCloseComm(port) ? 0 : 1;
}
