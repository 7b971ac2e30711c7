// The steering of the data search between the Find dialog (window thread)
// and the search (operation worker), through the worker's command slot:
// CMD_FIND starts a search, the search sets 0 while it shows a hit, the
// dialog sets 1 for the next hit or 2 to stop.
//
// The slot is written only while the search runs: a stray 1 or 2 in an
// idle slot would start Auto or Erase. A search asked for while the worker
// runs another command is queued behind it (the worker keeps the request)
// and starts when that command ends; a new pattern while a search runs
// stops it and queues the new one, so the window thread never waits.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/chip/worker.h"

namespace brevix::app {

enum : std::uint8_t {
  FIND_AT_HIT = 0,  // set by the search: a hit is shown
  FIND_NEXT = 1,    // set by the dialog: go on to the next hit
  FIND_STOP = 2,    // set by the dialog: end this search
};

class FindSession {
 public:
  // --- the Find dialog ---------------------------------------------------------
  // OK with a checked pattern; `firstPress` while the button still shows "OK".
  void Press(OperationWorker& worker, const std::string& pattern, bool firstPress);
  // The dialog closes: its search ends, a queued one never starts.
  void Close(OperationWorker& worker);
  std::string LastPattern() const;

  // --- the search ----------------------------------------------------------
  // The pattern of the search that is due, or nothing when no search is
  // (a request that was cancelled or already served).
  std::optional<std::string> Begin();
  // A hit is shown: the slot becomes 0. False when the search is to end.
  bool EnterHit(OperationWorker& worker);
  // Waits at a hit until the dialog decides; true to look for the next hit.
  bool WaitAtHit(OperationWorker& worker);
  // True when the search is to end (stop asked, a newer search, shutdown).
  bool StopWanted(OperationWorker& worker);
  void End();

  // For the dialog's status and tests: a search runs, or waits at a hit.
  bool Running() const;
  bool AtHit() const;

 private:
  void StartLocked(OperationWorker& worker);
  void StopLocked(OperationWorker& worker);

  mutable std::mutex m_mutex;
  std::string m_pattern;      // for the next search to start
  std::string m_lastPattern;  // of the last press
  std::uint64_t m_requested = 0;  // generation of the newest search asked for
  std::uint64_t m_started = 0;    // generation of the search that runs or ran
  bool m_running = false;
  bool m_atHit = false;
};

}  // namespace brevix::app
