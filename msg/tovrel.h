/*
 * libtovrel: the last error of every thread, message boxes built from
 * numbered messages, the library's string table and its version texts.
 *
 * Error ids: 0 is "no error"; otherwise (module code << 16) | (message id &
 * 0xFFFF). Thread 0 is the calling thread. A string source module is a module
 * handle of the platform's module registry; 0 (NULL) is this library itself.
 * Window handles are platform window handles. Plain C; usable from C++.
 */
#ifndef TOVREL_H
#define TOVREL_H

#include <stdint.h>

#if defined(__GNUC__)
#define TOVREL_API __attribute__((visibility("default")))
#else
#define TOVREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Module code of this library; every caller passes its own. */
#define TOVREL_MODULE_CODE 0x4D47u

/* Caption kinds; any other value is taken as TOVREL_CAPTION_ERROR. */
#define TOVREL_CAPTION_ERROR 1
#define TOVREL_CAPTION_PROMPT 2
#define TOVREL_CAPTION_WARNING 3
#define TOVREL_CAPTION_PLAIN 4

/* Message box styles and answers (the values of the platform's prompter). */
#define TOVREL_MB_OK 0x0u
#define TOVREL_MB_OKCANCEL 0x1u
#define TOVREL_MB_YESNOCANCEL 0x3u
#define TOVREL_MB_YESNO 0x4u
#define TOVREL_MB_ICONHAND 0x10u
#define TOVREL_MB_ICONQUESTION 0x20u
#define TOVREL_MB_ICONEXCLAMATION 0x30u
#define TOVREL_MB_ICONASTERISK 0x40u
#define TOVREL_IDOK 1
#define TOVREL_IDCANCEL 2
#define TOVREL_IDYES 6
#define TOVREL_IDNO 7

/* Well-known string ids of the library's table. */
#define TOVREL_STR_NO_ERROR 6u
#define TOVREL_STR_LPT 7u
#define TOVREL_STR_COM 8u
#define TOVREL_MSG_NOT_ENOUGH_MEMORY 262u

/* Buffer sizes, terminating NUL included: strings loaded by
 * TOVRELLoadString and the version texts hold at most 512 characters;
 * a formatted message at most 515. */
#define TOVREL_STRING_BUFFER 513
#define TOVREL_MESSAGE_BUFFER 516

/* Stores (error id, text) as the thread's last error. A missing or empty text
 * becomes string 6. Returns nonzero when stored, 0 when memory ran out (the
 * previous entry is then unchanged and a message box says so). */
TOVREL_API int TOVRELSetLastError(uint16_t moduleCode, uint32_t messageId,
                                  const char* text, uint32_t thread);

/* Loads message `messageId` from `source`, formats it printf-style with the
 * following arguments and stores it as the thread's last error. Message id 0
 * stores string 6 under message id 6. */
TOVREL_API int TOVRELSetLastErrorID(const void* source, uint32_t messageId,
                                    uint16_t moduleCode, uint32_t thread, ...);

/* The thread's error id, 0 when it has none. */
TOVREL_API uint32_t TOVRELGetLastErrorID(uint32_t thread);

/* The thread's error text, or string 6 when it has none. The text stays valid
 * until that thread's error is set again or the thread ends. */
TOVREL_API const char* TOVRELGetLastErrorStr(uint32_t thread);

/* Shows the thread's last error; 1 without a box when its error id is 0. */
TOVREL_API int TOVRELShowLastError(void* owner, uint32_t thread,
                                   int captionKind, unsigned style);

/* Shows message `messageId` of `source`, formatted printf-style with the
 * following arguments; when `record` is nonzero it also becomes the calling
 * thread's last error. An owner that is not a window is replaced by the
 * parent window. Returns the box's answer. */
TOVREL_API int TOVRELMsgBox(const void* source, void* owner, uint16_t moduleCode,
                            uint32_t messageId, int captionKind,
                            unsigned style, int record, ...);

/* Sets the ICE name of the captions (at most 80 characters kept). Clears the
 * calling thread's error; returns as TOVRELSetLastError. */
TOVREL_API int TOVRELSetIceName(const char* name);

/* Sets the owner of message boxes whose given owner is not a window. Clears
 * the calling thread's error; returns as TOVRELSetLastError. */
TOVREL_API int TOVRELSetParentWnd(void* window);

/* Copies string `id` of `source` into `output` (TOVREL_STRING_BUFFER bytes);
 * empty when absent. Returns `output`. */
TOVREL_API char* TOVRELLoadString(const void* source, uint32_t id, char* output);

/* Version texts of the library into `output` (TOVREL_STRING_BUFFER bytes).
 * 0 with an empty output when there is no version block; nonzero otherwise. */
TOVREL_API int TOVRELGetVerStr(void* owner, char* output);
TOVREL_API int TOVRELGetCompanyStr(void* owner, char* output);
TOVREL_API int TOVRELGetProductStr(void* owner, char* output);
TOVREL_API int TOVRELGetTradeMarkStr(void* owner, char* output);
TOVREL_API int TOVRELGetCopyRightStr(void* owner, char* output);

/* The leading hexadecimal number of the product version ("1, 01, 016" gives
 * 1); 0 when there is none. */
TOVREL_API uint32_t TOVRELGetVersion(void* owner);

#ifdef __cplusplus
}
#endif

#endif /* TOVREL_H */
