/* Loads libtovrel by path, as an outside C caller would, and calls each of
 * its exports by name. Exit status 0 when every check holds. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "msg/tovrel.h"

static int failures = 0;

#define CHECK(condition)                                            \
  do {                                                              \
    if (!(condition)) {                                             \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                   \
    }                                                               \
  } while (0)

static void* library;

static void* lookUp(const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  return symbol;
}

#define BIND(name) name##_t name##_p = (name##_t)lookUp(#name)

typedef int (*TOVRELSetLastError_t)(uint16_t, uint32_t, const char*, uint32_t);
typedef int (*TOVRELSetLastErrorID_t)(const void*, uint32_t, uint16_t, uint32_t, ...);
typedef uint32_t (*TOVRELGetLastErrorID_t)(uint32_t);
typedef const char* (*TOVRELGetLastErrorStr_t)(uint32_t);
typedef int (*TOVRELShowLastError_t)(void*, uint32_t, int, unsigned);
typedef int (*TOVRELMsgBox_t)(const void*, void*, uint16_t, uint32_t, int, unsigned, int, ...);
typedef int (*TOVRELSetIceName_t)(const char*);
typedef int (*TOVRELSetParentWnd_t)(void*);
typedef char* (*TOVRELLoadString_t)(const void*, uint32_t, char*);
typedef int (*TOVRELGetVerStr_t)(void*, char*);
typedef int (*TOVRELGetCompanyStr_t)(void*, char*);
typedef int (*TOVRELGetProductStr_t)(void*, char*);
typedef int (*TOVRELGetTradeMarkStr_t)(void*, char*);
typedef int (*TOVRELGetCopyRightStr_t)(void*, char*);
typedef uint32_t (*TOVRELGetVersion_t)(void*);

static void checkVersionText(int (*read)(void*, char*)) {
  char text[TOVREL_STRING_BUFFER] = "left over";
  if (read == NULL) return;
  CHECK(read(NULL, text) == 1);
  CHECK(text[0] != '\0' && strcmp(text, "left over") != 0);
}

static void callAll(void) {
  BIND(TOVRELSetLastError);
  BIND(TOVRELSetLastErrorID);
  BIND(TOVRELGetLastErrorID);
  BIND(TOVRELGetLastErrorStr);
  BIND(TOVRELShowLastError);
  BIND(TOVRELMsgBox);
  BIND(TOVRELSetIceName);
  BIND(TOVRELSetParentWnd);
  BIND(TOVRELLoadString);
  BIND(TOVRELGetVerStr);
  BIND(TOVRELGetCompanyStr);
  BIND(TOVRELGetProductStr);
  BIND(TOVRELGetTradeMarkStr);
  BIND(TOVRELGetCopyRightStr);
  BIND(TOVRELGetVersion);
  if (failures != 0) return;

  char text[TOVREL_STRING_BUFFER];
  CHECK(strcmp(TOVRELLoadString_p(NULL, TOVREL_STR_COM, text), "COM") == 0);

  CHECK(TOVRELSetLastError_p(0x4D43, 263, "custom text", 0) == 1);
  CHECK(TOVRELGetLastErrorID_p(0) == 0x4D430107u);
  CHECK(strcmp(TOVRELGetLastErrorStr_p(0), "custom text") == 0);

  CHECK(TOVRELSetLastErrorID_p(NULL, 264, 0x4D43, 0, 42ul) == 1);
  CHECK(TOVRELGetLastErrorID_p(0) == 0x4D430108u);
  CHECK(strcmp(TOVRELGetLastErrorStr_p(0), "Does not support such function!\nFunction ID : 42") == 0);

  /* Without a host prompter a box answers its first button. */
  CHECK(TOVRELShowLastError_p(NULL, 0, TOVREL_CAPTION_ERROR, TOVREL_MB_OK) == TOVREL_IDOK);
  CHECK(TOVRELSetIceName_p("C caller ICE") == 1);
  CHECK(TOVRELSetParentWnd_p(NULL) == 1);
  CHECK(TOVRELGetLastErrorID_p(0) == 0);
  CHECK(TOVRELMsgBox_p(NULL, NULL, 0x4D43, 306, TOVREL_CAPTION_WARNING, TOVREL_MB_OKCANCEL, 1, "LPT9") ==
        TOVREL_IDOK);
  CHECK(strcmp(TOVRELGetLastErrorStr_p(0), "Unsupported communication channel : LPT9!") == 0);

  checkVersionText(TOVRELGetVerStr_p);
  checkVersionText(TOVRELGetCompanyStr_p);
  checkVersionText(TOVRELGetProductStr_p);
  checkVersionText(TOVRELGetTradeMarkStr_p);
  checkVersionText(TOVRELGetCopyRightStr_p);
  CHECK(TOVRELGetVersion_p(NULL) == 1);

  /* Only the C interface is visible from outside. */
  CHECK(dlsym(library, "_ZN6brevix3msg17failNthAllocationEj") == NULL);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s path/to/libtovrel.so\n", argv[0]);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  callAll();
  CHECK(dlclose(library) == 0);
  return failures == 0 ? 0 : 1;
}
