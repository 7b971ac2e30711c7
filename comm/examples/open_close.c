/* Opens the channel named on the command line (COM1 when none), tells what
 * happened and closes it again. Message boxes are switched off, so a
 * failure is only read back as the thread's last error. */
#include <stdio.h>

#include "comm/misc_comm_api.h"
#include "msg/tovrel.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "COM1";
  MISCSetErrorMode(0);

  int32_t handle = MISCOpenComm(name, 4096, 4096);
  if (handle == MISC_INVALID_HANDLE) {
    uint32_t error = TOVRELGetLastErrorID(0);
    printf("open %s failed: error 0x%08X: %s\n", name, (unsigned)error,
           error != 0 ? TOVRELGetLastErrorStr(0) : "refused");
    return 0;
  }
  printf("open %s: handle %d\n", name, (int)handle);
  printf("close: %d\n", (int)MISCCloseComm(handle));
  return 0;
}
