/*
 * Turns a port's COMMTIMEOUTS into decisions about when a transfer ends. readRule reduces the raw
 * values to a mode and optional limits once per read; readEnds and readNextDeadlineMs then judge
 * that rule against elapsed times the caller passes in. Nothing here reads a clock or keeps state.
 */
#include "platform/serial/transfer_timing.h"

#include <algorithm>

#include "platform/serial/constants.h"

namespace brevix::platform::serial {

namespace {

std::optional<std::uint64_t> total(std::uint32_t multiplier, std::uint32_t constant,
                                   std::uint32_t bytes) {
  // No limit at all differs from a limit of 0 ms, hence the empty optional. Multiplier 2 and
  // constant 50 give 250 ms for 100 bytes; the 64-bit sum holds even the largest 32-bit inputs.
  if (multiplier == 0 && constant == 0) return std::nullopt;
  return std::uint64_t{multiplier} * bytes + constant;
}

std::uint64_t remaining(std::uint64_t span, std::uint64_t elapsed) {
  // The subtraction is unsigned, so an overrun span must be caught here or it would wrap to a huge
  // wait.
  return span > elapsed ? span - elapsed : 0;
}

}  // namespace

ReadRule readRule(const COMMTIMEOUTS& t, std::uint32_t bytes) {
  ReadRule rule;
  if (t.ReadIntervalTimeout == MAXDWORD) {
    if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
      rule.mode = ReadRule::Mode::returnAtOnce;
      return rule;
    }
    if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
        t.ReadTotalTimeoutConstant != MAXDWORD) {
      rule.mode = ReadRule::Mode::returnOnAnyByte;
      rule.totalMs = t.ReadTotalTimeoutConstant;
      return rule;
    }
  } else if (t.ReadIntervalTimeout != 0) {
    rule.intervalMs = t.ReadIntervalTimeout;
  }
  // An interval of MAXDWORD that matched neither special case also lands here, with intervalMs
  // left empty: only the total then bounds the read.
  rule.totalMs = total(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, bytes);
  return rule;
}

std::optional<std::uint64_t> writeTotalMs(const COMMTIMEOUTS& t, std::uint32_t bytes) {
  return total(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, bytes);
}

bool readEnds(const ReadRule& rule, std::uint32_t size, std::uint32_t done,
              std::uint64_t sinceStartMs, std::optional<std::uint64_t> sinceLastByteMs) {
  if (done >= size) return true;
  switch (rule.mode) {
    case ReadRule::Mode::returnAtOnce:
      return true;
    case ReadRule::Mode::returnOnAnyByte:
      // The dereference relies on readRule, which sets totalMs whenever it picks this mode.
      return done > 0 || sinceStartMs >= *rule.totalMs;
    case ReadRule::Mode::waitForAll:
      break;
  }
  if (rule.totalMs && sinceStartMs >= *rule.totalMs) return true;
  return rule.intervalMs && sinceLastByteMs && *sinceLastByteMs >= *rule.intervalMs;
}

std::optional<std::uint64_t> readNextDeadlineMs(const ReadRule& rule, std::uint64_t sinceStartMs,
                                                std::optional<std::uint64_t> sinceLastByteMs) {
  if (rule.mode == ReadRule::Mode::returnAtOnce) return 0;
  std::optional<std::uint64_t> next;
  if (rule.totalMs) next = remaining(*rule.totalMs, sinceStartMs);
  if (rule.intervalMs && sinceLastByteMs) {
    const std::uint64_t gap = remaining(*rule.intervalMs, *sinceLastByteMs);
    // The nearer limit wins: 150 ms left of the total and 15 ms left of the interval give 15.
    next = next ? std::min(*next, gap) : gap;
  }
  return next;
}

bool readTimeoutsInvalid(const COMMTIMEOUTS& t) {
  return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
         t.ReadTotalTimeoutConstant == MAXDWORD;
}

}  // namespace brevix::platform::serial
