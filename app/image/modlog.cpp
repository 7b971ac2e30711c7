#include "app/image/modlog.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/image/locale_text.h"
#include "app/image/log_escape.h"
#include "app/image/path_text.h"

namespace brevix::app {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

constexpr const char* kBeginLine =
    "\r\n---------------------------------------BEGIN---------------------------------------\r\n";
constexpr const char* kEndLine =
    "----------------------------------------END----------------------------------------";
constexpr std::size_t kPendingLimit = 64 * 1024;

std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "    %Y-%m-%d %H:%M:%S", &local);
  return text;
}

// For appending: each block lands at the end, and a log that the system
// keeps append-only (chattr +a) can still be written.
File OpenLog(const std::string& path, FileCreation creation) {
  return File::open(path, FileAccess::append, FileShare::readWrite, creation);
}

}  // namespace

bool ModLog::SetUp(const std::string& folder) {
  m_logPath = folder + kLogFileName;
  File log = OpenLog(m_logPath, FileCreation::openAlways);
  if (!log.isOpen()) return false;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::canonical(m_logPath, error);
  if (!error) m_logPath = full.string();
  return true;
}

void ModLog::BeginLogBlock(bool chipData, const std::string& fileName) {
  BeginLogBlock(chipData, fileName, std::time(nullptr));
}

void ModLog::BeginLogBlock(bool chipData, const std::string& fileName, std::time_t when) {
  m_pending.clear();
  m_blockFailed = false;
  m_error = 0;
  m_logFile = OpenLog(m_logPath, FileCreation::openAlways);
  if (m_logFile.isOpen() && m_logFile.size() >= kLogSizeLimit) {
    m_logFile.close();
    m_logFile = OpenLog(m_logPath, FileCreation::createAlways);
  }
  m_blockStart = m_logFile.isOpen() ? m_logFile.size() : -1;
  if (m_blockStart < 0) Fail(m_logFile.error());
  const std::string header = chipData ? TimeText(when) + " 芯片内数据保存如下：\r\n"
                                      : TimeText(when) + " " + EscapeLogName(fileName) + " 文件修改如下：\r\n";
  Write(kBeginLine + header);
}

void ModLog::AppendLogEntry(std::uint64_t address, std::optional<std::uint8_t> oldValue, std::uint8_t newValue) {
  std::string line = "        [";
  line += HexText(address, 8);
  line += "]: ";
  line += oldValue ? HexText(*oldValue, 2) : "null";
  line += " --> ";
  line += HexText(newValue, 2);
  line += "\r\n";
  Write(line);
}

bool ModLog::EndLogBlock(bool chipData, const std::string& fileName) {
  if (chipData) Write("        [chip dates]save as[" + EscapeLogName(fileName) + "]\r\n");
  Write(kEndLine);
  FlushPending();
  if (m_logFile.isOpen()) {
    if (!m_logFile.flush()) Fail(m_logFile.error());
    if (!m_logFile.close()) Fail(m_logFile.error());
  }
  return !m_blockFailed;
}

void ModLog::Write(const std::string& text) {
  m_pending += ToLocaleText(text);
  if (m_pending.size() >= kPendingLimit) FlushPending();
}

void ModLog::FlushPending() {
  if (m_pending.empty()) return;
  if (!m_blockFailed && m_logFile.isOpen() &&
      m_logFile.write(m_pending.data(), m_pending.size()) != static_cast<std::int64_t>(m_pending.size())) {
    Fail(m_logFile.error());
  }
  m_pending.clear();
}

void ModLog::Fail(int error) {
  if (m_blockFailed) return;
  m_blockFailed = true;
  m_error = error != 0 ? error : EIO;
  TakeBlockBack();
}

// A block cut short (a full disk) would read as a save of only the bytes it
// lists, and the next block would run on from its broken line: the log goes
// back to where the block began, as if it had never been started. Where even
// that fails, what was written stays; the save reports the block lost.
void ModLog::TakeBlockBack() {
  if (m_logFile.isOpen() && m_blockStart >= 0) m_logFile.resize(m_blockStart);
}

}  // namespace brevix::app
