#include "app/image/save_messages.h"

#include <system_error>

#include "app/language/translation.h"
#include "platform/file.h"

namespace brevix::app {
namespace {

std::string Reason(int error) {
  if (error == platform::kNotRegularFile) return Tr("not a regular file");
  return error != 0 ? std::system_category().message(error) : Tr("unknown error");
}

unsigned long long Count(std::uint64_t count) { return static_cast<unsigned long long>(count); }

}  // namespace

std::string PartialSaveStatus(std::uint64_t written, std::uint64_t changed) {
  return Format(Tr("save failed, %llu of %llu changed bytes written"), Count(written), Count(changed));
}

std::string PartialSaveText(std::uint64_t written, std::uint64_t changed, int error) {
  return Format(Tr(N_("save failed！ %llu of %llu changed bytes were written (%s).\r\n"
                      "The written bytes are in the file and in log.txt; the others stay red and unsaved.   ")),
                Count(written), Count(changed), Reason(error).c_str());
}

std::string LogNotWrittenText(const std::string& logPath, int error) {
  return Format(Tr(N_("The file was saved, but the modification log could not be written (%s):\r\n%s\r\n"
                      "This save is not recorded. Until the log works again, only the status line says so.   ")),
                Reason(error).c_str(), logPath.c_str());
}

}  // namespace brevix::app
