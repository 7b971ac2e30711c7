// The terminal that the programmers' threads share: progress lines on
// stderr (one a programmer, updated in place on a terminal; plain lines,
// at most one a second a programmer, for a log), the one question
// qarm_flash may ask, and the signals that stop it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brevix::cli {

class Console {
 public:
  // `lines`: the programmers that show progress; `progress`: whether to
  // show it at all; `plain`: as whole lines, stderr being no terminal.
  Console(int lines, bool progress, bool plain = false);
  ~Console();  // leaves the cursor below the progress lines
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool ShowsProgress() const { return m_progress; }
  // Line `line` now shows `text`. Redrawn at most every few tenths of a
  // second unless `now` is set (a step began or ended).
  void Progress(int line, const std::string& text, bool now);
  // The progress lines are done: a single line is wiped, several stay
  // with their last text.
  void Finish();

  // `line` on stderr on a line of its own, the progress lines kept below it.
  void Say(const std::string& line);

  // Asks `question` on the terminal when stdin and stderr are one, else
  // answers No. The first answer stands for every programmer of the run.
  bool Confirm(const std::string& question);

  // Ctrl+C, SIGTERM and SIGHUP: the first asks the commands to stop at
  // their next block, a second one ends the program at once (and removes
  // the temporary files kept below). A closed pipe is no signal: the write
  // fails instead.
  static void CatchInterrupt();
  static bool StopRequested();
  // The signal that asked to stop; 0 for none.
  static int StopSignal();
  // A temporary file that a second signal removes before the program ends;
  // false when there is no room to keep its name.
  static bool RemoveOnKill(const std::string& path);
  static void KeepOnKill(const std::string& path);

 private:
  void Draw(int line);

  const int m_lines;
  const bool m_progress;
  const bool m_plain;
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  std::vector<std::chrono::steady_clock::time_point> m_drawn;
  bool m_started = false;
  bool m_finished = false;
  std::optional<bool> m_answer;
};

}  // namespace brevix::cli
