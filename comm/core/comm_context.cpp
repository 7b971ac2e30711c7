/*
 * Holds the state of one poll behind a lock that the public methods take for a single step, so a
 * sequence of calls is not atomic as a whole. A poll goes from BeginPoll, which closes the idle
 * event, to SignalIdle, which opens it again and releases anyone in WaitIdle. A new context counts
 * as idle: the event is set, and completed and stopRequested are both 1. SignalIdle changes none
 * of the flags, so completed has to be set separately.
 */
#include "comm/core/comm_context.h"

#include <cstring>
#include <new>

namespace brevix::comm {

CommContext::CommContext() {
  CLock<CSynchronized> guard(lock);
  channelNumber = -1;
  remaining = 0;
  cursor = 0;
  completed = 1;
  // Manual reset: once set, the event stays set for later waiters until BeginPoll resets it. A
  // failed allocation gives a null pointer here, not an exception.
  idleEvent.reset(new (std::nothrow) platform::Event(platform::EventReset::manual, true));
  request.reset(new (std::nothrow) PollRequest{});
  // Both objects or neither: if one allocation failed the other is dropped too, so BeginPoll,
  // SetRequest and GetRequest return false and WaitIdle returns true at once.
  if (!idleEvent || !request) {
    Release();
  } else {
    idleEvent->set();
  }
  stopRequested = 1;
  waitTimeout = kDefaultWaitTimeoutMs;
}

CommContext::~CommContext() {
  CLock<CSynchronized> guard(lock);
  channelNumber = -1;
  remaining = 0;
  cursor = 0;
  Release();
}

// Takes no lock itself; the constructor and destructor call it with the lock held.
void CommContext::Release() {
  idleEvent.reset();
  request.reset();
}

void CommContext::SetChannelNumber(std::int32_t n) {
  CLock<CSynchronized> guard(lock);
  channelNumber = n;
}

void CommContext::SetStopRequested(std::uint32_t v) {
  CLock<CSynchronized> guard(lock);
  stopRequested = v;
}

void CommContext::SetCompleted(std::uint32_t v) {
  CLock<CSynchronized> guard(lock);
  completed = v;
}

void CommContext::SetDirection(std::uint32_t v) {
  CLock<CSynchronized> guard(lock);
  direction = v;
}

void CommContext::SetRemaining(std::uint32_t v) {
  CLock<CSynchronized> guard(lock);
  remaining = v;
}

void CommContext::SetCursor(std::uint32_t v) {
  CLock<CSynchronized> guard(lock);
  cursor = v;
}

void CommContext::SetOwner(CMiscComm* channel) {
  CLock<CSynchronized> guard(lock);
  owner = channel;
}

void CommContext::SetWaitTimeout(std::uint32_t ms) {
  CLock<CSynchronized> guard(lock);
  waitTimeout = ms;
}

std::int32_t CommContext::GetChannelNumber() {
  CLock<CSynchronized> guard(lock);
  return channelNumber;
}

std::uint32_t CommContext::GetStopRequested() {
  CLock<CSynchronized> guard(lock);
  return stopRequested;
}

std::uint32_t CommContext::GetCompleted() {
  CLock<CSynchronized> guard(lock);
  return completed;
}

std::uint32_t CommContext::GetDirection() {
  CLock<CSynchronized> guard(lock);
  return direction;
}

std::uint32_t CommContext::GetRemaining() {
  CLock<CSynchronized> guard(lock);
  return remaining;
}

std::uint32_t CommContext::GetCursor() {
  CLock<CSynchronized> guard(lock);
  return cursor;
}

CMiscComm* CommContext::GetOwner() {
  CLock<CSynchronized> guard(lock);
  return owner;
}

// Looks at remaining alone, not at completed: 10 bytes left give 4, and a context that has never
// polled gives 5.
std::uint32_t CommContext::GetResultCode() {
  CLock<CSynchronized> guard(lock);
  return remaining != 0 ? kResultIncomplete : kResultComplete;
}

bool CommContext::SetRequest(const PollRequest* record) {
  CLock<CSynchronized> guard(lock);
  if (record == nullptr || !request) return false;
  // Copies the record only. The memory behind its buffer pointer is not copied and must stay valid
  // for as long as the poll uses it.
  std::memcpy(request.get(), record, sizeof(PollRequest));
  return true;
}

bool CommContext::GetRequest(PollRequest* record) {
  CLock<CSynchronized> guard(lock);
  if (record == nullptr || !request) return false;
  std::memcpy(record, request.get(), sizeof(PollRequest));
  return true;
}

// Call this before the poll can signal: a reset that came after SignalIdle would wipe the signal
// out, and WaitIdle would run to its timeout. The two flags are cleared even when the answer is
// false.
bool CommContext::BeginPoll() {
  CLock<CSynchronized> guard(lock);
  stopRequested = 0;
  completed = 0;
  if (!idleEvent) return false;
  idleEvent->reset();
  return true;
}

void CommContext::SignalIdle() {
  CLock<CSynchronized> guard(lock);
  if (idleEvent) idleEvent->set();
}

bool CommContext::WaitIdle() {
  platform::Event* event = nullptr;
  std::uint32_t timeout = 0;
  {
    CLock<CSynchronized> guard(lock);
    // Only a raw pointer leaves the lock, so the context must outlive the wait; its destructor
    // frees the event. A timeout changed during a wait counts from the next one.
    event = idleEvent.get();
    timeout = waitTimeout;
  }
  // Without an event no poll can run, so the context is idle.
  return event == nullptr || event->wait(timeout);
}

}  // namespace brevix::comm
