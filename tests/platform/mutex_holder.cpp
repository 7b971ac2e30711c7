// Takes the named mutex given as argument, reports "created", "exists" or
// "failed" on stdout, and keeps it until stdin reaches its end.
#include <unistd.h>

#include <cstdio>

#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using brevix::platform::NamedMutex;
  using brevix::platform::NamedMutexStatus;
  NamedMutex mutex = NamedMutex::create(argv[1]);
  const char* word = mutex.status() == NamedMutexStatus::created        ? "created"
                     : mutex.status() == NamedMutexStatus::alreadyExists ? "exists"
                                                                          : "failed";
  std::printf("%s\n", word);
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
