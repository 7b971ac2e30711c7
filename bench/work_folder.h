// A benchmark's work folder: made fresh with mkdtemp under $TMPDIR (else
// /tmp), so two runs at once never share one, and removed with everything
// in it when the benchmark ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brevix::bench {

class WorkFolder {
 public:
  explicit WorkFolder(const std::string& prefix) {
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brevix::bench
