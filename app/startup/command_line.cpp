#include "app/startup/command_line.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace brevix::app {

std::optional<std::string> FileToOpen(int argc, char** argv, const std::string& startFolder) {
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') return std::nullopt;
  const std::string path = argv[1];
  if (path.front() == '/' || startFolder.empty()) return path;
  return startFolder.back() == '/' ? startFolder + path : startFolder + "/" + path;
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "";
  return buffer.data();
}

}  // namespace brevix::app
