// A folder of a test's own for its files, removed with them at the end.
#pragma once

#include <string>

namespace brevix::test {

// A fresh folder under $TMPDIR (or the system's temporary folder), named
// after `prefix`, removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "brevix-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The folder temporary files go in: $TMPDIR when set, else the system's.
std::string tempRoot();

}  // namespace brevix::test
