// Comm.log beside the library. Every fragment reopens the file, appends and
// flushes, so each line is on disk when the call returns. The writer does
// not look at logEnabled: callers test LogEnabled() first.
#pragma once

namespace brevix::comm {

bool LogEnabled();

// printf-style (the %d %u %X %02X %s of the log lines); at most 259
// characters of the text are written. The first fragment of a load empties
// the file; a file that cannot be opened (held by another writer, or removed
// since) loses the fragment.
void WriteCommLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brevix::comm
