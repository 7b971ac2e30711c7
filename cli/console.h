// The terminal that the programmers' threads share: progress lines on
// stderr (one a programmer, updated in place, only when stderr is a
// terminal), the one question qarm_flash may ask, and Ctrl+C.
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
  // show it at all (stderr is a terminal and not --quiet).
  Console(int lines, bool progress);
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

  // Asks `question` on the terminal when stdin and stderr are one, else
  // answers No. The first answer stands for every programmer of the run.
  bool Confirm(const std::string& question);

  // Ctrl+C: the first one asks the commands to stop at their next block,
  // a second one ends the program at once.
  static void CatchInterrupt();
  static bool StopRequested();

 private:
  void Draw(int line);

  const int m_lines;
  const bool m_progress;
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  std::vector<std::chrono::steady_clock::time_point> m_drawn;
  bool m_started = false;
  bool m_finished = false;
  std::optional<bool> m_answer;
};

}  // namespace brevix::cli
