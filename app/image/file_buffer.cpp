#include "app/image/file_buffer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"

namespace brevix::app {
namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCreation;
using platform::FileIdentity;
using platform::FileShare;

// Large enough that system calls do not count, small enough that a block
// read in is still in the processor's cache when it is summed and written.
constexpr std::size_t kStreamBlock = std::size_t{256} << 10;
// The unit a save compares; only differing units are scanned byte by byte.
constexpr std::size_t kCompareUnit = 4096;

using Buffer = std::vector<std::uint8_t>;

// Bytes summed eight at a time in 16-bit lanes; 128 words cannot overflow a
// lane (128 x 2 x 255 < 65536).
std::uint64_t SumBytes(const std::uint8_t* bytes, std::size_t length) {
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  std::uint64_t total = 0;
  while (length >= 8) {
    const std::size_t words = std::min<std::size_t>(length / 8, 128);
    std::uint64_t lanes = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t word;
      std::memcpy(&word, bytes + 8 * i, 8);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    bytes += 8 * words;
    length -= 8 * words;
  }
  for (std::size_t i = 0; i < length; ++i) total += bytes[i];
  return total;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

bool WriteAt(File& file, std::uint64_t offset, const void* data, std::size_t length) {
  if (length == 0) return true;
  if (file.seek(static_cast<std::int64_t>(offset)) < 0) return false;
  return file.write(data, length) == static_cast<std::int64_t>(length);
}

// The bytes that reached the file, when not all of them did.
std::size_t WriteCountedAt(File& file, std::uint64_t offset, const void* data, std::size_t length) {
  if (length == 0 || file.seek(static_cast<std::int64_t>(offset)) < 0) return 0;
  return file.writeCounted(data, length);
}

// A fresh file rather than a truncated one: file systems such as ext4 flush
// a file rewritten after truncation, which would make every open wait for
// the disk.
File CreateWorkingCopy(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return File::open(path, FileAccess::readWrite, FileShare::readWrite, FileCreation::createAlways);
}

File OpenForReading(const std::string& path) {
  return File::open(path, FileAccess::read, FileShare::readWrite, FileCreation::openExisting);
}

}  // namespace

void ImageFiles::SetWorkPaths(const std::string& workDir) {
  std::lock_guard lock(m_mutex);
  m_workDir = workDir;
  m_chipImagePath = workDir + kChipImageName;
  m_workingCopyPath = workDir + kWorkingCopyName;
}

std::string ImageFiles::SourcePath() const {
  std::lock_guard lock(m_mutex);
  return m_sourcePath;
}

bool ImageFiles::IsChipData() const {
  std::lock_guard lock(m_mutex);
  return !m_sourcePath.empty() && m_sourcePath == m_chipImagePath;
}

bool ImageFiles::IsWorkFile(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  return SameFile(path, m_chipImagePath) || SameFile(path, m_workingCopyPath);
}

bool ImageFiles::IsSource(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  return !m_sourcePath.empty() && SameFile(path, m_sourcePath);
}

std::uint64_t ImageFiles::SourceLength() {
  std::lock_guard lock(m_mutex);
  if (!EnsureSourceOpen()) return 0;
  const std::int64_t size = m_sourceFile.size();
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

ImageOpenResult ImageFiles::Open(const std::string& path) {
  std::lock_guard lock(m_mutex);
  // Copying the working copy onto itself would empty it.
  if (SameFile(path, m_workingCopyPath)) return ImageOpenResult::sourceUnreadable;
  File source = OpenForReading(path);
  if (!source.isOpen()) {
    return source.error() == platform::kNotRegularFile ? ImageOpenResult::notRegularFile
                                                       : ImageOpenResult::sourceUnreadable;
  }
  const std::optional<FileIdentity> identity = source.identity();
  if (!identity || identity->size < 0) return ImageOpenResult::sourceUnreadable;
  if (static_cast<std::uint64_t>(identity->size) >= kImageSizeLimit) return ImageOpenResult::tooLarge;

  CloseLocked();
  m_sourcePath = path;
  m_sourceIdentity = identity;
  m_workingCopy = CreateWorkingCopy(m_workingCopyPath);
  if (!m_workingCopy.isOpen() || !CopyIntoWorkingCopy(source)) {
    CloseLocked();
    return ImageOpenResult::workingCopyFailed;
  }
  m_sourceFile = std::move(source);
  m_imageOpen = true;
  return ImageOpenResult::opened;
}

// One pass: the sum is taken from the bytes on their way into the copy.
bool ImageFiles::CopyIntoWorkingCopy(File& source) {
  Buffer buffer(kStreamBlock);
  std::uint64_t copied = 0;
  std::uint64_t sum = 0;
  if (source.seek(0) < 0) return false;
  for (;;) {
    const std::int64_t got = source.read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (copied + n >= kImageSizeLimit) return false;  // the source grew meanwhile
    if (m_workingCopy.write(buffer.data(), n) != got) return false;
    sum += SumBytes(buffer.data(), n);
    m_sourceFingerprint.Take(copied, buffer.data(), n);
    copied += n;
  }
  SetWorkingLength(copied);
  m_byteSum = sum;
  return true;
}

void ImageFiles::Close() {
  std::lock_guard lock(m_mutex);
  CloseLocked();
}

void ImageFiles::CloseLocked() {
  m_imageOpen = false;
  if (m_workingCopy.isOpen()) m_workingCopy.close();
  if (m_sourceFile.isOpen()) m_sourceFile.close();
  SetWorkingLength(0);
  m_byteSum = 0;
  m_sourceIdentity.reset();
  m_sourceFingerprint.Clear();
  m_sourceBytesChanged = false;
}

void ImageFiles::ReleaseChipImage() {
  std::lock_guard lock(m_mutex);
  if (m_sourcePath == m_chipImagePath && m_sourceFile.isOpen()) m_sourceFile.close();
}

// A source released for a chip read comes back on its next use.
bool ImageFiles::EnsureSourceOpen() {
  if (!m_imageOpen) return false;
  if (!m_sourceFile.isOpen()) m_sourceFile = OpenForReading(m_sourcePath);
  return m_sourceFile.isOpen();
}

void ImageFiles::SetWorkingLength(std::uint64_t length) {
  m_workingLength = length;
  m_rowCount = static_cast<std::uint32_t>((length + 15) >> 4);
}

std::size_t ImageFiles::ReadAt(File& file, std::uint64_t offset, void* buffer, std::size_t length) {
  if (length == 0 || file.seek(static_cast<std::int64_t>(offset)) < 0) return 0;
  const std::int64_t got = file.read(buffer, length);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

std::size_t ImageFiles::ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) {
  std::lock_guard lock(m_mutex);
  if (!m_imageOpen) return 0;
  return ReadAt(m_workingCopy, offset, buffer, length);
}

std::size_t ImageFiles::ReadSource(std::uint64_t offset, void* buffer, std::size_t length) {
  std::lock_guard lock(m_mutex);
  if (!EnsureSourceOpen()) return 0;
  return ReadAt(m_sourceFile, offset, buffer, length);
}

bool ImageFiles::WriteWorking(std::uint64_t offset, const void* data, std::size_t length) {
  std::lock_guard lock(m_mutex);
  if (!m_imageOpen) return false;
  if (offset >= kImageSizeLimit || length >= kImageSizeLimit - offset) return false;
  const std::uint64_t end = offset + length;
  const std::uint64_t oldLength = m_workingLength;
  std::uint64_t sum = m_byteSum;
  bool ok = true;

  if (offset > oldLength) {
    const Buffer gap(static_cast<std::size_t>(std::min<std::uint64_t>(offset - oldLength, kStreamBlock)), 0xFF);
    for (std::uint64_t at = oldLength; ok && at < offset;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, gap.size()));
      ok = WriteAt(m_workingCopy, at, gap.data(), n);
      sum += 0xFFull * n;
      at += n;
    }
  }
  // The bytes overwritten inside the image leave the sum.
  const std::uint64_t overlapEnd = std::min(end, oldLength);
  if (ok && offset < overlapEnd) {
    Buffer old(static_cast<std::size_t>(std::min<std::uint64_t>(overlapEnd - offset, kStreamBlock)));
    for (std::uint64_t at = offset; ok && at < overlapEnd;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(overlapEnd - at, old.size()));
      ok = ReadAt(m_workingCopy, at, old.data(), n) == n;
      sum -= SumBytes(old.data(), n);
      at += n;
    }
  }
  ok = ok && WriteAt(m_workingCopy, offset, data, length);
  if (!ok) {
    // Part of it may be on disk: take length and sum from the file itself.
    const std::int64_t size = m_workingCopy.size();
    SetWorkingLength(size < 0 ? oldLength : static_cast<std::uint64_t>(size));
    SumWorkingCopyLocked();
    return false;
  }
  sum += SumBytes(static_cast<const std::uint8_t*>(data), length);
  m_byteSum = sum;
  SetWorkingLength(std::max(end, oldLength));
  return true;
}

bool ImageFiles::RecomputeSum() {
  std::lock_guard lock(m_mutex);
  return m_imageOpen && SumWorkingCopyLocked();
}

bool ImageFiles::SumWorkingCopyLocked() {
  Buffer buffer(kStreamBlock);
  std::uint64_t sum = 0;
  const std::uint64_t length = m_workingLength;
  bool complete = true;
  for (std::uint64_t at = 0; at < length;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, buffer.size()));
    const std::size_t n = ReadAt(m_workingCopy, at, buffer.data(), want);
    sum += SumBytes(buffer.data(), n);
    if (n != want) {
      complete = false;
      break;
    }
    at += n;
  }
  m_byteSum = sum;
  return complete;
}

ImageSaveResult ImageFiles::SaveToSource(const ChangedByteSink& sink, SaveCounts* counts) {
  SaveCounts ignored;
  SaveCounts& tally = counts != nullptr ? *counts : ignored;
  tally = {};
  std::lock_guard lock(m_mutex);
  if (!m_imageOpen) return ImageSaveResult::readFailed;
  File target = File::open(m_sourcePath, FileAccess::readWrite, FileShare::readWrite, FileCreation::openExisting);
  if (!target.isOpen()) return ImageSaveResult::targetUnwritable;
  // The edits belong to the file as it was opened: written into another
  // file, or over someone else's changes, they would mix two files.
  const std::optional<FileIdentity> found = target.identity();
  if (!found || !m_sourceIdentity || *found != *m_sourceIdentity) return ImageSaveResult::sourceReplaced;
  const auto sourceLength = static_cast<std::uint64_t>(found->size);
  std::vector<Span> changed;
  const ImageSaveResult checked = FindChangedParts(target, sourceLength, changed);
  if (checked != ImageSaveResult::saved) {
    if (checked == ImageSaveResult::sourceReplaced) m_sourceBytesChanged = true;
    return checked;
  }

  tally.begun = true;
  ImageSaveResult result = WriteChangedBytes(target, sourceLength, changed, sink, tally);
  // A byte counts as written once it is on the disk, not in the cache.
  if (tally.written > 0 && !target.flush() && result == ImageSaveResult::saved) {
    result = ImageSaveResult::writeFailed;
    tally.error = target.error();
  }
  // What this save changed is no one else's change.
  m_sourceIdentity = target.identity();
  RetakeFingerprint(target, changed);
  if (!target.close() && result == ImageSaveResult::saved) result = ImageSaveResult::writeFailed;
  // The source stays open on the file just written: the marks compare with it.
  if (!m_sourceFile.isOpen()) m_sourceFile = OpenForReading(m_sourcePath);
  return result;
}

// The parts of the image in which the working copy differs from the source,
// each checked to hold what it held at the open or our last save: bytes
// that someone else wrote there would otherwise be overwritten with ours
// and logged as our edits. Only the parts that differ are hashed.
ImageSaveResult ImageFiles::FindChangedParts(File& target, std::uint64_t sourceLength, std::vector<Span>& changed) {
  constexpr std::size_t kPart = SourceFingerprint::kPart;
  static_assert(kStreamBlock % kPart == 0, "parts never straddle two blocks");
  const std::uint64_t length = m_workingLength;
  Buffer work(kStreamBlock);
  Buffer source(kStreamBlock);
  for (std::uint64_t base = 0; base < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - base, kStreamBlock));
    if (ReadAt(m_workingCopy, base, work.data(), n) != n) return ImageSaveResult::readFailed;
    const auto have = base < sourceLength
                          ? static_cast<std::size_t>(std::min<std::uint64_t>(sourceLength - base, n))
                          : std::size_t{0};
    if (ReadAt(target, base, source.data(), have) != have) return ImageSaveResult::readFailed;
    for (std::size_t part = 0; part < n; part += kPart) {
      const std::size_t partEnd = std::min(n, part + kPart);
      const std::size_t inSource = std::min(partEnd, std::max(have, part));
      if (partEnd == inSource && std::memcmp(&work[part], &source[part], partEnd - part) == 0) continue;
      if (inSource > part && !m_sourceFingerprint.Matches(base + part, &source[part], inSource - part)) {
        return ImageSaveResult::sourceReplaced;
      }
      if (!changed.empty() && changed.back().end == base + part) {
        changed.back().end = base + partEnd;
      } else {
        changed.push_back({base + part, base + partEnd});
      }
    }
    base += n;
  }
  return ImageSaveResult::saved;
}

// After a failed write the rest is still compared, only to count the
// changed bytes that did not reach the file.
ImageSaveResult ImageFiles::WriteChangedBytes(File& target, std::uint64_t sourceLength,
                                              const std::vector<Span>& changed, const ChangedByteSink& sink,
                                              SaveCounts& tally) {
  Buffer work(kStreamBlock);
  Buffer source(kStreamBlock);
  bool writing = true;
  for (const Span& span : changed) {
    for (std::uint64_t base = span.begin; base < span.end;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(span.end - base, kStreamBlock));
      if (ReadAt(m_workingCopy, base, work.data(), n) != n) return ImageSaveResult::readFailed;
      const auto have = base < sourceLength
                            ? static_cast<std::size_t>(std::min<std::uint64_t>(sourceLength - base, n))
                            : std::size_t{0};
      if (ReadAt(target, base, source.data(), have) != have) return ImageSaveResult::readFailed;

      for (std::size_t unit = 0; unit < n; unit += kCompareUnit) {
        const std::size_t unitEnd = std::min(n, unit + kCompareUnit);
        if (unitEnd <= have && std::memcmp(&work[unit], &source[unit], unitEnd - unit) == 0) continue;
        // Each run of changed bytes goes back in one write.
        for (std::size_t i = unit; i < unitEnd;) {
          if (i < have && work[i] == source[i]) {
            ++i;
            continue;
          }
          std::size_t j = i;
          while (j < unitEnd && (j >= have || work[j] != source[j])) ++j;
          tally.changed += j - i;
          if (writing) {
            const std::size_t done = WriteCountedAt(target, base + i, &work[i], j - i);
            for (std::size_t k = i; k < i + done; ++k) {
              sink(base + k, k < have ? std::optional<std::uint8_t>(source[k]) : std::nullopt, work[k]);
            }
            tally.written += done;
            if (done != j - i) {
              writing = false;
              tally.error = target.error();
            }
          }
          i = j;
        }
      }
      base += n;
    }
  }
  return writing ? ImageSaveResult::saved : ImageSaveResult::writeFailed;
}

// The parts this save wrote into are taken again from the file itself, so a
// save cut short by a full disk fingerprints what did reach it.
void ImageFiles::RetakeFingerprint(File& target, const std::vector<Span>& written) {
  const std::int64_t size = target.size();
  if (size < 0) return;  // unreadable: the next save's check refuses, which is safe
  m_sourceFingerprint.Truncate(static_cast<std::uint64_t>(size));
  Buffer buffer(kStreamBlock);
  for (const Span& span : written) {
    for (std::uint64_t base = span.begin; base < span.end;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(span.end - base, kStreamBlock));
      const std::size_t got = ReadAt(target, base, buffer.data(), want);
      m_sourceFingerprint.Take(base, buffer.data(), got);
      if (got != want) break;
      base += want;
    }
  }
}

bool ImageFiles::SourceReplaced() const {
  std::lock_guard lock(m_mutex);
  return SourceReplacedLocked();
}

bool ImageFiles::SourceReplacedLocked() const {
  if (!m_imageOpen || m_sourcePath == m_chipImagePath) return false;
  const std::optional<FileIdentity> now = File::identityOf(m_sourcePath);
  return !now || !m_sourceIdentity || *now != *m_sourceIdentity || m_sourceBytesChanged;
}

ImageSaveResult ImageFiles::CopyWorkingTo(const std::string& path) {
  std::lock_guard lock(m_mutex);
  return CopyWorkingToLocked(path);
}

ImageSaveResult ImageFiles::OverwriteSource() {
  std::lock_guard lock(m_mutex);
  SourceFingerprint written;
  const ImageSaveResult result = CopyWorkingToLocked(m_sourcePath, &written);
  if (result != ImageSaveResult::saved) return result;
  File source = OpenForReading(m_sourcePath);
  std::optional<FileIdentity> identity = source.isOpen() ? source.identity() : std::nullopt;
  // Written but not readable again: the next save finds out and refuses.
  if (!identity) return ImageSaveResult::saved;
  m_sourceFile = std::move(source);
  m_sourceIdentity = identity;
  m_sourceFingerprint = std::move(written);
  m_sourceBytesChanged = false;
  return ImageSaveResult::saved;
}

ImageSaveResult ImageFiles::CopyWorkingToLocked(const std::string& path, SourceFingerprint* taken) {
  if (!m_imageOpen) return ImageSaveResult::readFailed;
  if (SameFile(path, m_workingCopyPath)) return ImageSaveResult::targetUnwritable;
  const std::uint64_t length = m_workingLength;
  platform::FileReplacement target = platform::FileReplacement::begin(path, static_cast<std::int64_t>(length));
  if (!target.isOpen()) {
    return target.error() == platform::kNotRegularFile ? ImageSaveResult::notRegularFile
                                                       : ImageSaveResult::targetUnwritable;
  }
  Buffer buffer(kStreamBlock);
  for (std::uint64_t at = 0; at < length;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, buffer.size()));
    if (ReadAt(m_workingCopy, at, buffer.data(), want) != want) return ImageSaveResult::readFailed;
    if (!target.write(buffer.data(), want)) return ImageSaveResult::writeFailed;
    if (taken != nullptr) taken->Take(at, buffer.data(), want);
    at += want;
  }
  return target.commit() ? ImageSaveResult::saved : ImageSaveResult::writeFailed;
}

}  // namespace brevix::app
