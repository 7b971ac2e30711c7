/* Sends a line to the serial port named on the command line (COM1 when
 * none) and reads the answer with a polled read. The polled read is carried
 * out by a notification window that belongs to this thread, so the program
 * dispatches its messages until the read's callback says it has ended. */
#include <stdio.h>

#include "comm/misc_comm_api.h"
#include "msg/tovrel.h"
#include "platform/message_loop.h"

enum { kPollDone = 2, kPollProgress = 3, kTickLimit = 30 /* x 100 ms */ };

static char answer[64];
static uint32_t answered;
static int finished;

static void OnRead(uint16_t tag, uint32_t code, uint32_t count, int32_t remaining) {
  (void)tag;
  if (code == kPollProgress) return;
  printf("poll ended: code %u, %u bytes, %d remaining\n", (unsigned)code, (unsigned)count,
         (int)remaining);
  answered = code == kPollDone ? count : 0;
  finished = 1;
}

int main(int argc, char** argv) {
  static const char question[] = "ping\n";
  const char* name = argc > 1 ? argv[1] : "COM1";
  MISCSetErrorMode(0);

  int32_t handle = MISCOpenComm(name, 4096, 4096);
  if (handle == MISC_INVALID_HANDLE) {
    printf("open %s failed: %s\n", name, TOVRELGetLastErrorStr(0));
    return 1;
  }
  MISCDcb dcb;
  if (MISCGetCommState(handle, &dcb) &&
      MISCBuildCommDCB(handle, "baud=115200 parity=N data=8 stop=1", &dcb)) {
    MISCSetCommState(handle, &dcb);
  }

  uint32_t written = MISCWriteComm(handle, question, sizeof question - 1, 0);
  printf("wrote %u bytes\n", (unsigned)written);

  /* Wait for as many bytes as went out, for three seconds at most. */
  if (MISCPollReadComm(handle, answer, sizeof answer, written, (MISCCallback)OnRead, 1, 0,
                       kTickLimit)) {
    while (!finished) BrevixWaitAndDispatch(100);
  }
  if (answered > 0) printf("answer: %.*s", (int)answered, answer);

  printf("close: %d\n", (int)MISCCloseComm(handle));
  MISCDestroyCommWnd();
  return answered == written ? 0 : 1;
}
