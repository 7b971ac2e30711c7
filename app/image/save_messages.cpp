#include "app/image/save_messages.h"

#include <system_error>

#include "platform/file.h"

namespace brevix::app {
namespace {

std::string Reason(int error) {
  if (error == platform::kNotRegularFile) return "not a regular file";
  return error != 0 ? std::system_category().message(error) : "unknown error";
}

std::string OfChanged(std::uint64_t written, std::uint64_t changed) {
  return std::to_string(written) + " of " + std::to_string(changed) + " changed bytes";
}

}  // namespace

std::string PartialSaveStatus(std::uint64_t written, std::uint64_t changed) {
  return "save failed, " + OfChanged(written, changed) + " written";
}

std::string PartialSaveText(std::uint64_t written, std::uint64_t changed, int error) {
  return "save failed！ " + OfChanged(written, changed) + " were written (" + Reason(error) +
         ").\r\nThe written bytes are in the file and in log.txt; the others stay red and unsaved.   ";
}

std::string LogNotWrittenText(const std::string& logPath, int error) {
  return "The file was saved, but the modification log could not be written (" + Reason(error) + "):\r\n" + logPath +
         "\r\nThis save is not recorded. Until the log works again, only the status line says so.   ";
}

}  // namespace brevix::app
