// The modification log "log.txt": one block per save, listing every byte
// the save changed, or the file that chip data was saved as. The program
// only appends to it; the user reads it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file.h"

namespace brevix::app {

inline constexpr const char* kLogFileName = "log.txt";
// A log this large or larger is emptied before the next block.
inline constexpr std::int64_t kLogSizeLimit = 104857600;

class ModLog {
 public:
  // Creates the log in `folder` (ending in "/") when missing, keeping an
  // existing one, and remembers its full path. False when it cannot be made.
  bool SetUp(const std::string& folder);
  const std::string& Path() const { return m_logPath; }

  // A block's parts, in this order. A failure takes the block back out of
  // the log, whole, but never stops the save it records; EndLogBlock
  // reports it. File names are written escaped (log_escape.h), so that no
  // name can add a line.
  void BeginLogBlock(bool chipData, const std::string& fileName);
  void BeginLogBlock(bool chipData, const std::string& fileName, std::time_t when);
  void AppendLogEntry(std::uint64_t address, std::optional<std::uint8_t> oldValue, std::uint8_t newValue);
  // False when any part of the block could not be written.
  bool EndLogBlock(bool chipData, const std::string& fileName);
  // errno of the first failure of the last block, 0 when it had none.
  int LastError() const { return m_error; }

 private:
  void Write(const std::string& text);
  void FlushPending();
  void Fail(int error);
  void TakeBlockBack();

  std::string m_logPath;
  platform::File m_logFile;
  std::int64_t m_blockStart = -1;  // the log's length before this block
  std::string m_pending;  // lines not yet written, so a save of many bytes is not one write each
  bool m_blockFailed = false;
  int m_error = 0;
};

}  // namespace brevix::app
