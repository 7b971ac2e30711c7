/*
 * Keeps the last error of each thread in a singly linked list whose entries own their texts. The
 * public functions take libraryLock() and work through unlocked helpers; the lock is a plain
 * std::mutex, so nothing called under it may take it again. Storing replaces a thread's entry or
 * appends one, so a thread has at most one. Entries and texts come from allocate() and go back
 * through release().
 */
#include "msg/last_errors.h"

#include <cstring>

#include "msg/allocation.h"
#include "msg/lock.h"
#include "msg/module.h"
#include "msg/string_table.h"
#include "msg/text.h"

namespace brevix::msg {
namespace {

struct Entry {
  std::uint32_t thread;
  std::uint32_t errorId;
  char* text;
  Entry* next;
};

// Guarded by libraryLock().
Entry* head = nullptr;
char noErrorText[kMaxCaptionFormat + 1] = "";

// Written only when it differs, so that readers of the handed-out text never
// see it change under them.
const char* refilledNoErrorText() {
  char text[sizeof noErrorText];
  // Needs the lock held, because the shared buffer is compared and rewritten here.
  loadOwnString(kStrNoError, text, sizeof text);
  if (std::strcmp(text, noErrorText) != 0) std::memcpy(noErrorText, text, sizeof text);
  return noErrorText;
}

char* copyText(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

Entry* find(std::uint32_t thread) {
  for (Entry* entry = head; entry != nullptr; entry = entry->next) {
    if (entry->thread == thread) return entry;
  }
  return nullptr;
}

void append(Entry* entry) {
  // Walking the links instead of the entries makes the empty list no special case: link is then
  // &head itself.
  Entry** link = &head;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
}

void destroy(Entry* entry) {
  release(entry->text);
  release(entry);
}

}  // namespace

bool storeLastError(std::uint32_t thread, std::uint32_t errorId, const char* text) {
  // The text is copied before locking, to keep the lock short.
  char* copy = copyText(text);
  if (copy == nullptr) return false;
  std::lock_guard guard(libraryLock());
  Entry* entry = find(thread);
  if (entry == nullptr) {
    entry = static_cast<Entry*>(allocate(sizeof(Entry)));
    if (entry == nullptr) {
      release(copy);
      return false;
    }
    *entry = Entry{thread, errorId, copy, nullptr};
    append(entry);
    return true;
  }
  // The new text was copied before this release, so text may point to the entry's own old text.
  release(entry->text);
  entry->errorId = errorId;
  entry->text = copy;
  return true;
}

std::uint32_t lastErrorId(std::uint32_t thread) {
  std::lock_guard guard(libraryLock());
  const Entry* entry = find(thread);
  return entry != nullptr ? entry->errorId : 0;
}

const char* lastErrorText(std::uint32_t thread) {
  std::lock_guard guard(libraryLock());
  const char* noError = refilledNoErrorText();
  const Entry* entry = find(thread);
  return entry != nullptr ? entry->text : noError;
}

LastError lastError(std::uint32_t thread) {
  std::lock_guard guard(libraryLock());
  const Entry* entry = find(thread);
  if (entry == nullptr) return {};
  // The result's string is built while the lock is still held, so a later store or removal cannot
  // touch it.
  return {entry->errorId, entry->text};
}

void removeLastError(std::uint32_t thread) {
  std::lock_guard guard(libraryLock());
  for (Entry** link = &head; *link != nullptr; link = &(*link)->next) {
    if ((*link)->thread == thread) {
      Entry* gone = *link;
      *link = gone->next;
      destroy(gone);
      return;
    }
  }
}

void removeAllLastErrors() {
  std::lock_guard guard(libraryLock());
  while (head != nullptr) {
    Entry* gone = head;
    // The next link must be read before the entry is destroyed.
    head = gone->next;
    destroy(gone);
  }
}

}  // namespace brevix::msg
