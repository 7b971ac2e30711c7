// Ranged file copy: up to `count` bytes from sourceOffset of the source into
// the destination at destinationOffset, in chunks; the destination then
// ends where the copied range ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "comm/core/export_frame.h"
#include "comm/misc_comm_api.h"
#include "comm/core/report.h"
#include "comm/core/string_table.h"
#include "platform/file.h"

using namespace brevix::comm;
namespace platform = brevix::platform;

namespace {

// The chunk comes from calloc, so it must be released with free; the default deleter of unique_ptr
// would use delete.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// One copy job. The first failure ends it, and its message number stays in failure_ as the result
// of Run; 0 means success. Both files close when the object is destroyed.
class FileCopy {
 public:
  // Building a std::string from a null pointer is undefined, so null paths are replaced first.
  FileCopy(const char* source, const char* destination)
      : sourcePath_(source != nullptr ? source : ""),
        destinationPath_(destination != nullptr ? destination : "") {}

  uint32_t Run(int32_t sourceOffset, int32_t destinationOffset, uint32_t count,
               uint32_t chunkSize) {
    // calloc: a zero-filled block, even of 0 bytes.
    std::unique_ptr<uint8_t, FreeDeleter> chunk(
        static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(chunkSize, 1), 1)));
    // Checked before the files are opened, so that running out of memory does not create an empty
    // destination.
    if (!chunk) return Fail(kMsgNotEnoughMemory);
    if (!OpenFiles()) return failure_;

    const int64_t destinationSize = destination_.size();
    const int64_t sourceSize = source_.size();
    // Offsets are clamped to the file: with a destination of 100 bytes, 250 becomes 100 and
    // appends, and -5 becomes 0. The copy thus never leaves a gap.
    const int64_t destinationAt = std::min<int64_t>(std::max(destinationOffset, 0), destinationSize);
    const int64_t sourceAt = std::min<int64_t>(std::max(sourceOffset, 0), sourceSize);
    destination_.seek(destinationAt);
    source_.seek(sourceAt);
    // Limited to what the source holds: 1000 bytes from offset 900 with a count of 500 copies 100.
    const int64_t toCopy = std::min<int64_t>(sourceSize - sourceAt, count);

    // The destination is cut only after a complete copy. Writing 100 bytes at 100 into a file of
    // 5000 leaves it 200 bytes long; a range of 0 bytes still cuts it at the write position.
    if (CopyRange(chunk.get(), chunkSize, toCopy) && !destination_.resize(destinationAt + toCopy)) {
      Fail(kMsgWriteFileFail, destinationPath_);
    }
    return failure_;
  }

 private:
  bool OpenFiles() {
    using platform::File;
    // The source comes first because opening the destination creates it when missing; a wrong
    // source path then leaves no new file behind.
    source_ = File::open(sourcePath_, platform::FileAccess::read, platform::FileShare::readWrite,
                         platform::FileCreation::openExisting);
    if (!source_.isOpen()) {
      Fail(kMsgOpenFileFail, sourcePath_);
      return false;
    }
    destination_ = File::open(destinationPath_, platform::FileAccess::readWrite,
                              platform::FileShare::readWrite, platform::FileCreation::openAlways);
    if (!destination_.isOpen()) {
      Fail(kMsgOpenFileFail, destinationPath_);
      return false;
    }
    return true;
  }

  // True when the whole range was copied.
  bool CopyRange(uint8_t* chunk, uint32_t chunkSize, int64_t toCopy) {
    int64_t remaining = toCopy;
    while (remaining > 0) {
      const auto wanted = static_cast<std::size_t>(std::min<int64_t>(chunkSize, remaining));
      // A chunk size of 0 with bytes left to copy ends as a read error here instead of looping
      // forever.
      const int64_t got = wanted == 0 ? 0 : source_.read(chunk, wanted);
      // Reading 0 bytes is an error too: the range was measured beforehand, so the source must
      // have ended early.
      if (got <= 0) {
        Fail(kMsgReadFileFail, sourcePath_);
        return false;
      }
      // Writes what was read rather than what was wanted, so a short read only means another
      // round.
      if (destination_.write(chunk, static_cast<std::size_t>(got)) != got) {
        Fail(kMsgWriteFileFail, destinationPath_);
        return false;
      }
      remaining -= got;
    }
    return true;
  }

  // Reports the message and records it as the result of the job in one step; the overload below
  // adds the path to the message.
  uint32_t Fail(uint32_t messageId) {
    ReportTovrelMessage(messageId, kTovrelModuleCode);
    return failure_ = messageId;
  }

  uint32_t Fail(uint32_t messageId, const std::string& path) {
    ReportTovrelMessage(messageId, kTovrelModuleCode, path.c_str());
    return failure_ = messageId;
  }

  std::string sourcePath_, destinationPath_;
  platform::File source_, destination_;
  uint32_t failure_ = 0;
};

}  // namespace

extern "C" {

MISC_API uint32_t MISCCopyFile(const char* sourcePath, const char* destinationPath,
                               int32_t sourceOffset, int32_t destinationOffset, uint32_t count,
                               uint32_t chunkSize) {
  return Guarded<uint32_t>(kMsgNotEnoughMemory, [&] {
    uint32_t result = 0;
    {
      FileCopy copy(sourcePath, destinationPath);
      result = copy.Run(sourceOffset, destinationOffset, count, chunkSize);
    }  // both files closed before any box
    if (result != 0 && (LibraryState().errorMode & MISC_ERROR_MODE_MESSAGE_BOX) != 0) {
      TOVRELShowLastError(nullptr, 0, TOVREL_CAPTION_ERROR, TOVREL_MB_OK);
    }
    // Only the low 16 bits of the message number are returned: 0x12345 would come back as 0x2345.
    return static_cast<uint32_t>(static_cast<uint16_t>(result));
  });
}

}  // extern "C"
