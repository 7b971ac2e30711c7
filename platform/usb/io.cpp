/*
 * Keeps the table of open handles and runs requests on what they stand for. createFile gets a
 * target from one of the two back ends and files it under a new number. Control, read and write
 * calls check their buffers and meet in start, which creates a Request, records it with the handle
 * and in the caller's Overlapped, and submits it to the target. Results are then read through the
 * Overlapped, while closeHandle and cancelIo reach running requests through the handle.
 */
#include "platform/usb/io.h"

#include <map>
#include <new>
#include <mutex>
#include <vector>

#include "platform/usb/backend.h"
#include "platform/usb/pipe_name.h"

namespace brevix::platform::usb {

// The one way for the free functions here to reach the record's private request.
struct OverlappedAccess {
  static std::shared_ptr<Request>& request(Overlapped& overlapped) { return overlapped.request_; }
};

Overlapped::~Overlapped() {
  if (request_) request_->cancel();
}

namespace {

// What a handle number stands for: the target, the access asked for, the pipe (negative for the
// interface itself) and the requests started on it. The requests are held weakly, so the handle
// does not keep them alive.
class OpenHandle {
 public:
  OpenHandle(std::shared_ptr<OpenTarget> target, std::uint32_t access, int pipe)
      : target_(std::move(target)), access_(access), pipe_(pipe) {}

  std::uint32_t access() const { return access_; }
  int pipe() const { return pipe_; }
  OpenTarget& target() { return *target_; }

  // False once the handle is closed.
  bool track(const std::shared_ptr<Request>& request) {
    std::lock_guard guard(mutex_);
    // The flag is read under the same lock that cancelAll sets it under, so a request racing with
    // closeHandle is either refused here or already in the list that gets cancelled.
    if (closed_) return false;
    // Drops freed and ended requests at each start, so the list does not grow over a long-lived
    // handle.
    std::erase_if(running_, [](const std::weak_ptr<Request>& r) {
      const auto live = r.lock();
      return !live || live->ended();
    });
    running_.push_back(request);
    return true;
  }

  void cancelAll(bool close) {
    std::vector<std::weak_ptr<Request>> running;
    {
      std::lock_guard guard(mutex_);
      if (close) closed_ = true;
      // Takes the list under the lock but cancels after releasing it, so whatever cancel sets off
      // does not run with this mutex held.
      running.swap(running_);
    }
    for (const auto& weak : running) {
      if (const auto request = weak.lock()) request->cancel();
    }
  }

 private:
  const std::shared_ptr<OpenTarget> target_;
  const std::uint32_t access_;
  const int pipe_;
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<Request>> running_;
};

class HandleTable {
 public:
  Handle add(std::shared_ptr<OpenHandle> open) {
    std::lock_guard guard(mutex_);
    const Handle handle = next_++;
    handles_.emplace(handle, std::move(open));
    return handle;
  }
  // The caller gets shared ownership, so the object outlives a closeHandle on another thread for
  // as long as the call uses it.
  std::shared_ptr<OpenHandle> find(Handle handle) {
    std::lock_guard guard(mutex_);
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second;
  }
  std::shared_ptr<OpenHandle> remove(Handle handle) {
    std::lock_guard guard(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return nullptr;
    auto open = std::move(found->second);
    handles_.erase(found);
    return open;
  }

 private:
  std::mutex mutex_;
  std::map<Handle, std::shared_ptr<OpenHandle>> handles_;
  // Well away from small numbers, which look like descriptors or indexes.
  Handle next_ = 0x10000;
};

HandleTable& handles() {
  static HandleTable table;
  return table;
}

// Bulk requests need a pipe handle opened for their direction.
std::uint32_t accessError(const OpenHandle& open, RequestKind kind) {
  if (kind == RequestKind::control) return ERROR_SUCCESS;
  // A handle on the interface itself has no pipe to read or write.
  if (open.pipe() < 0) return ERROR_INVALID_FUNCTION;
  const std::uint32_t needed = kind == RequestKind::bulkIn ? GENERIC_READ : GENERIC_WRITE;
  return (open.access() & needed) != 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Common path of the three request calls. A refusal before submit is just returned; from submit
// on, the outcome is read from the request.
std::uint32_t start(Handle handle, RequestKind kind, std::uint32_t code,
                    std::vector<std::uint8_t> input, std::uint32_t outputSize, void* output,
                    Overlapped& overlapped) {
  const auto open = handles().find(handle);
  if (!open) return ERROR_INVALID_HANDLE;
  auto& slot = OverlappedAccess::request(overlapped);
  // A record whose request has ended may be used again; its old request is replaced below.
  if (slot && !slot->ended()) return ERROR_INVALID_PARAMETER;
  if (const std::uint32_t refused = accessError(*open, kind)) return refused;

  std::shared_ptr<Request> request;
  try {
    request = std::make_shared<Request>(kind, code, open->pipe(), std::move(input), outputSize,
                                        output, overlapped.event);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Must come before submit: the target may end the request right there and set the event, and a
  // later reset would wipe that signal.
  if (overlapped.event != nullptr) overlapped.event->reset();
  // Tracked before it is submitted, so cancelIo and closeHandle can reach the request as soon as
  // it runs.
  if (!open->track(request)) return ERROR_INVALID_HANDLE;
  slot = request;
  open->target().submit(request);
  std::uint32_t transferred = 0;
  // A wait of 0 only polls: a request that ended inside submit gives its final result, and one
  // still running becomes ERROR_IO_PENDING.
  const std::uint32_t result = request->result(transferred, 0);
  return result == ERROR_IO_INCOMPLETE ? ERROR_IO_PENDING : result;
}

// A copy of the caller's input, so the request never reads the caller's
// memory after the call; empty (with `ok` false) when memory runs out.
std::vector<std::uint8_t> bytes(const void* data, std::uint32_t size, bool& ok) {
  ok = true;
  // Returns before the pointer is used, since null is allowed with size 0.
  if (size == 0) return {};
  const auto* first = static_cast<const std::uint8_t*>(data);
  try {
    return std::vector<std::uint8_t>(first, first + size);
  } catch (const std::bad_alloc&) {
    ok = false;
    return {};
  }
}

}  // namespace

Handle createFile(std::string_view path, std::uint32_t access, std::uint32_t* error) {
  const PipePath split = splitPipePath(path);
  std::shared_ptr<OpenTarget> target;
  std::uint32_t result = virtualBackend().open(split.devicePath, split.pipe, target);
  // Only "not found" moves on to the second back end; any other failure of the first is the
  // answer.
  if (result == ERROR_FILE_NOT_FOUND) {
    result = libusbBackend().open(split.devicePath, split.pipe, target);
  }
  if (error != nullptr) *error = result;
  if (result != ERROR_SUCCESS) return INVALID_HANDLE_VALUE;
  return handles().add(std::make_shared<OpenHandle>(std::move(target), access, split.pipe));
}

bool closeHandle(Handle handle) {
  // Out of the table first, so later calls no longer find the handle. A call that found it earlier
  // is stopped by track once cancelAll has marked it closed.
  const auto open = handles().remove(handle);
  if (!open) return false;
  open->cancelAll(true);
  return true;
}

std::uint32_t deviceIoControl(Handle handle, std::uint32_t code, const void* input,
                              std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                              Overlapped& overlapped) {
  if ((input == nullptr && inputSize > 0) || (output == nullptr && outputSize > 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  bool ok = true;
  auto copy = bytes(input, inputSize, ok);
  if (!ok) return ERROR_NOT_ENOUGH_MEMORY;
  return start(handle, RequestKind::control, code, std::move(copy), outputSize, output,
               overlapped);
}

std::uint32_t readFile(Handle handle, void* buffer, std::uint32_t length, Overlapped& overlapped) {
  if (buffer == nullptr && length > 0) return ERROR_INVALID_PARAMETER;
  return start(handle, RequestKind::bulkIn, 0, {}, length, buffer, overlapped);
}

std::uint32_t writeFile(Handle handle, const void* buffer, std::uint32_t length,
                        Overlapped& overlapped) {
  if (buffer == nullptr && length > 0) return ERROR_INVALID_PARAMETER;
  bool ok = true;
  auto copy = bytes(buffer, length, ok);
  if (!ok) return ERROR_NOT_ENOUGH_MEMORY;
  // The data travels as the request's input, so the output side stays empty.
  return start(handle, RequestKind::bulkOut, 0, std::move(copy), 0, nullptr, overlapped);
}

std::uint32_t getOverlappedResult(Overlapped& overlapped, std::uint32_t& transferred,
                                  std::uint32_t waitMs) {
  const auto& request = OverlappedAccess::request(overlapped);
  if (!request) return ERROR_INVALID_PARAMETER;
  return request->result(transferred, waitMs);
}

std::uint32_t cancelIo(Handle handle) {
  const auto open = handles().find(handle);
  if (!open) return ERROR_INVALID_HANDLE;
  // Without the closed mark the handle stays usable for new requests.
  open->cancelAll(false);
  return ERROR_SUCCESS;
}

}  // namespace brevix::platform::usb
