// The image on disk: the source file the user opened and its working copy
// (work file 1), which every edit, fill and chip command works on. Nothing
// of the image is held in memory; reads and writes go to the files at
// 64-bit offsets. All members may be called from any thread: the file
// operations are serialised inside, the counters are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/image/source_fingerprint.h"
#include "platform/file.h"

namespace brevix::app {

// The image's addresses and lengths are 32-bit wherever they are shown or
// logged, so an image of this size or more is refused rather than wrapped.
inline constexpr std::uint64_t kImageSizeLimit = std::uint64_t{1} << 32;
// More rows than this exceed what the view can scroll to; the image still opens.
inline constexpr std::uint32_t kShownRowLimit = 134217748;

inline constexpr const char* kChipImageName = "z_orn0.dll";
inline constexpr const char* kWorkingCopyName = "z_orn1.dll";

enum class ImageOpenResult {
  opened,
  sourceUnreadable,   // the file cannot be opened for reading; nothing changed
  notRegularFile,     // a FIFO, socket or device; nothing changed
  tooLarge,           // kImageSizeLimit or more; nothing changed
  workingCopyFailed,  // the copy could not be made; no image is open
};

enum class ImageSaveResult {
  saved,
  targetUnwritable,  // the file to save into cannot be opened or created
  readFailed,        // the working copy or the source could not be read
  writeFailed,       // a write failed part-way (disk full, file gone...)
  sourceReplaced,    // the file on disk is no longer the one opened; nothing written
  notRegularFile,    // the target is a FIFO, socket or device; nothing written
};

// How far a save of the changed bytes got.
struct SaveCounts {
  std::uint64_t changed = 0;  // bytes of the working copy that differ from the source
  std::uint64_t written = 0;  // of those, the ones now in the source file
  int error = 0;              // errno of the write that failed
  bool begun = false;         // the checks passed and the writing began
};

// One byte a save wrote back: its address, the source's old byte (none when
// the source had no byte there) and the new byte.
using ChangedByteSink =
    std::function<void(std::uint64_t address, std::optional<std::uint8_t> oldValue, std::uint8_t newValue)>;

class ImageFiles {
 public:
  ImageFiles() = default;
  ImageFiles(const ImageFiles&) = delete;
  ImageFiles& operator=(const ImageFiles&) = delete;

  // Work directory: a folder path ending in "/"; builds both work file paths.
  void SetWorkPaths(const std::string& workDir);
  const std::string& WorkDir() const { return m_workDir; }
  const std::string& ChipImagePath() const { return m_chipImagePath; }
  const std::string& WorkingCopyPath() const { return m_workingCopyPath; }
  // The current source's full path; the chip image path while it is chip data.
  std::string SourcePath() const;
  // True when the source is work file 0 (the image came from a chip read).
  bool IsChipData() const;
  // True when `path` names either work file: by its text, or the same file
  // under another spelling (links, "./", "..").
  bool IsWorkFile(const std::string& path) const;
  // True when `path` names the current source file.
  bool IsSource(const std::string& path) const;

  bool IsOpen() const { return m_imageOpen.load(); }
  std::uint64_t WorkingLength() const { return m_workingLength.load(); }
  // Number of 16-byte rows: (working length + 15) / 16.
  std::uint32_t RowCount() const { return m_rowCount.load(); }
  // Sum of every byte of the working copy (the sum code).
  std::uint64_t ByteSum() const { return m_byteSum.load(); }
  // Current length of the source file; 0 when none is open.
  std::uint64_t SourceLength();

  // Makes `path` the image: copies it into the working copy and sums it.
  // A source that cannot be read, or is too large, leaves the image as it was.
  ImageOpenResult Open(const std::string& path);
  void Close();
  // Closes the source while it is work file 0, so a chip read can rewrite it.
  void ReleaseChipImage();

  // Up to `length` bytes at `offset`: the count read, short at the end, 0
  // with no image.
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length);
  std::size_t ReadSource(std::uint64_t offset, void* buffer, std::size_t length);
  // Writes into the working copy; a gap between its end and `offset` is
  // filled with 0xFF first. Keeps length, row count and sum up to date.
  // False with no image, when the image would reach kImageSizeLimit, or
  // when the write failed.
  bool WriteWorking(std::uint64_t offset, const void* data, std::size_t length);
  // Sums the working copy again from its first byte.
  bool RecomputeSum();

  // Writes every byte of the working copy that differs from the source, or
  // lies beyond its end, into the source file, reporting each to `sink`.
  // Only a byte actually written is reported. Refused, with nothing
  // written, when the file at the source's path is not the one opened, or
  // was changed by someone else since it was opened or last saved here:
  // its identity tells a replaced or redated file, the fingerprint of its
  // bytes one rewritten in place with its date set back.
  ImageSaveResult SaveToSource(const ChangedByteSink& sink, SaveCounts* counts = nullptr);
  // True when a save into the source would be refused for that reason (for
  // a change of the bytes alone, once a save has found it).
  bool SourceReplaced() const;
  // Copies the whole working copy into `path`, which it replaces only once
  // the copy is complete: a failure leaves an old file there whole. The
  // image stays bound to its source.
  ImageSaveResult CopyWorkingTo(const std::string& path);
  // Copies the whole working copy over whatever file is now at the source's
  // path, as CopyWorkingTo does, and binds the image to that file: the way
  // to keep the edits when the source was replaced or changed meanwhile.
  ImageSaveResult OverwriteSource();

 private:
  std::size_t ReadAt(platform::File& file, std::uint64_t offset, void* buffer, std::size_t length);
  bool CopyIntoWorkingCopy(platform::File& source);
  void SetWorkingLength(std::uint64_t length);
  void CloseLocked();
  bool SumWorkingCopyLocked();
  bool EnsureSourceOpen();
  bool SourceReplacedLocked() const;
  // Bytes [begin, end) of the image, whole fingerprint parts.
  struct Span {
    std::uint64_t begin;
    std::uint64_t end;
  };
  ImageSaveResult FindChangedParts(platform::File& target, std::uint64_t sourceLength, std::vector<Span>& changed);
  ImageSaveResult WriteChangedBytes(platform::File& target, std::uint64_t sourceLength,
                                    const std::vector<Span>& changed, const ChangedByteSink& sink,
                                    SaveCounts& counts);
  void RetakeFingerprint(platform::File& target, const std::vector<Span>& written);
  ImageSaveResult CopyWorkingToLocked(const std::string& path, SourceFingerprint* taken = nullptr);

  mutable std::mutex m_mutex;  // the file objects and the paths
  platform::File m_sourceFile;
  platform::File m_workingCopy;
  std::string m_workDir;
  std::string m_chipImagePath;
  std::string m_workingCopyPath;
  std::string m_sourcePath;
  // The source as opened, or as our last save left it.
  std::optional<platform::FileIdentity> m_sourceIdentity;
  SourceFingerprint m_sourceFingerprint;
  // A save found bytes of the source changed by someone else.
  bool m_sourceBytesChanged = false;
  std::atomic<bool> m_imageOpen{false};
  std::atomic<std::uint64_t> m_workingLength{0};
  std::atomic<std::uint32_t> m_rowCount{0};
  std::atomic<std::uint64_t> m_byteSum{0};
};

}  // namespace brevix::app
