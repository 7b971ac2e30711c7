// When a read or write ends, from the port's COMMTIMEOUTS. Pure rules; the
// port applies them with the monotonic clock.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/serial/records.h"

namespace brevix::platform::serial {

struct ReadRule {
  enum class Mode {
    waitForAll,       // until every byte, or a time-out below
    returnAtOnce,     // interval MAXDWORD, both totals 0: what has arrived, now
    returnOnAnyByte,  // interval and multiplier MAXDWORD, constant in (0, MAXDWORD):
                      // as soon as a byte is there, else after the constant
  };
  Mode mode = Mode::waitForAll;
  std::optional<std::uint64_t> totalMs;     // from the start of the read
  std::optional<std::uint32_t> intervalMs;  // between two bytes, after the first
};

ReadRule readRule(const COMMTIMEOUTS& timeouts, std::uint32_t bytes);
// constant + multiplier x bytes; none when both are 0.
std::optional<std::uint64_t> writeTotalMs(const COMMTIMEOUTS& timeouts, std::uint32_t bytes);

// Whether a read of `size` bytes that has `done` of them ends now.
// `sinceLastByte` is empty until the first byte came.
bool readEnds(const ReadRule& rule, std::uint32_t size, std::uint32_t done,
              std::uint64_t sinceStartMs, std::optional<std::uint64_t> sinceLastByteMs);

// Milliseconds until the rule could next end the read (no data arriving),
// empty when only data can end it.
std::optional<std::uint64_t> readNextDeadlineMs(const ReadRule& rule, std::uint64_t sinceStartMs,
                                                std::optional<std::uint64_t> sinceLastByteMs);

// Whether MAXDWORD for all three read values, a combination the API refuses.
bool readTimeoutsInvalid(const COMMTIMEOUTS& timeouts);

}  // namespace brevix::platform::serial
