// Writing a file's whole new content so that a failure never costs the old
// one: the bytes go into a temporary file beside the target, which takes
// the target's place only once it is complete and on disk.
//
// The target keeps what its user sees of it. A symbolic link stays a link:
// the file it finally points to is replaced. The mode bits, and the owner
// where the process may set it, carry over. Where replacing would lose what
// cannot carry over (the folder refuses the temporary file, the target has
// other hard links, its owner cannot be kept), the target is rewritten in
// place instead, after the space for the new content has been reserved, so
// that a full disk still refuses before a byte of it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace brevix::platform {

class FileReplacement {
 public:
  // `length` is the size the new content will have. A target that is not a
  // regular file is refused (kNotRegularFile, or EISDIR for a folder).
  static FileReplacement begin(const std::string& target, std::int64_t length);

  // Removes the temporary files that replacements of `target` left beside
  // it when their process ended before commit or abandon (a crash, a kill,
  // a power cut). Only names of the temporaries' own pattern are touched,
  // and only those that no live process writes: a writer holds its file
  // locked (flock) for as long as it writes, which the system lets go when
  // the writer dies, and the name carries the writer's process id, which
  // covers the moment between creating the file and locking it. Nothing
  // depends on the clock. Returns how many were removed. begin() calls it.
  static int removeLeftovers(const std::string& target);
  // The same for the leftovers of any target in `folder`.
  static int removeLeftoversIn(const std::string& folder);

  FileReplacement() = default;
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();  // abandons what was not committed

  bool isOpen() const { return file_.isOpen(); }
  // errno of the last failure, 0 while none.
  int error() const { return error_; }
  // True when the target itself is being rewritten (see above).
  bool inPlace() const { return inPlace_; }
  // The file the bytes go to: the temporary one, or the target in place.
  const std::string& writingPath() const { return writingPath_; }

  // Appends the next bytes of the new content.
  bool write(const void* data, std::size_t length);
  // Makes the bytes written the target's content, on disk. When it fails,
  // the old target is whole (unless rewritten in place) and the temporary
  // file is gone.
  bool commit();
  // Drops the new content; the target stays as it was (unless rewritten in
  // place, where the bytes written so far stay).
  void abandon();

 private:
  struct Target;
  bool fail(int error);
  bool startTemporary(const Target& target);
  bool startInPlace(std::int64_t length);
  void removeTemporary();

  File file_;
  std::string target_;       // the final target, links resolved
  std::string writingPath_;  // the temporary file, or target_ in place
  std::int64_t written_ = 0;
  bool inPlace_ = false;
  int error_ = 0;
};

}  // namespace brevix::platform
