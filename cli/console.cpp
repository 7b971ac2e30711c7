#include "cli/console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace brevix::cli {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);
// A log gets a line a second: enough to see a production line move.
constexpr auto kLogPeriod = std::chrono::seconds(1);
// A question nobody answers does not hold a production line for ever.
constexpr int kAnswerWaitMs = 300000;

std::atomic<int> g_signal{0};
bool g_noticeOnTerminal = false;

// The temporary files a second signal removes: names written before the
// slot is published, read by the handler only once published.
constexpr std::size_t kKeptFiles = 8;
struct KeptFile {
  std::atomic<bool> used{false};
  std::atomic<bool> published{false};
  char path[PATH_MAX] = {};
};
KeptFile g_kept[kKeptFiles];

void WriteRaw(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: the first signal is noted (and said on a
// terminal), the second removes the kept files and ends the program with
// the signal's own status.
void OnSignal(int signal) {
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal)) {
    if (g_noticeOnTerminal) WriteRaw("\nqarm_flash: stopping after this block; press Ctrl+C again to end at once\n");
    return;
  }
  for (KeptFile& kept : g_kept) {
    if (kept.published.load()) ::unlink(kept.path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void Write(const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, at, left);
    if (n <= 0) return;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

// One line from stdin, waited for within the bound; nothing on time-out,
// end of input or Ctrl+C.
std::optional<std::string> ReadAnswer() {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || g_signal.load() != 0) return std::nullopt;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    if (::read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Console::Console(int lines, bool progress, bool plain)
    : m_lines(lines < 1 ? 1 : lines),
      m_progress(progress),
      m_plain(plain),
      m_texts(static_cast<std::size_t>(m_lines)),
      m_drawn(static_cast<std::size_t>(m_lines)) {}

Console::~Console() { Finish(); }

void Console::CatchInterrupt() {
  g_noticeOnTerminal = ::isatty(STDERR_FILENO) != 0;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool Console::StopRequested() { return g_signal.load() != 0; }

int Console::StopSignal() { return g_signal.load(); }

bool Console::RemoveOnKill(const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  for (KeptFile& kept : g_kept) {
    bool free = false;
    if (!kept.used.compare_exchange_strong(free, true)) continue;
    std::memcpy(kept.path, path.c_str(), path.size() + 1);
    kept.published = true;
    return true;
  }
  return false;
}

void Console::KeepOnKill(const std::string& path) {
  for (KeptFile& kept : g_kept) {
    if (!kept.published.load() || path != kept.path) continue;
    kept.published = false;
    kept.used = false;
    return;
  }
}

void Console::Progress(int line, const std::string& text, bool now) {
  if (!m_progress || line < 0 || line >= m_lines) return;
  std::lock_guard lock(m_mutex);
  if (m_finished) return;
  const std::size_t at = static_cast<std::size_t>(line);
  const auto time = std::chrono::steady_clock::now();
  if (m_plain) {
    // A log line only when it says something new.
    if (text == m_texts[at] || (!now && time - m_drawn[at] < kLogPeriod)) return;
    m_texts[at] = text;
    m_drawn[at] = time;
    Write(text + "\n");
    return;
  }
  m_texts[at] = text;
  if (!now && time - m_drawn[at] < kRedrawPeriod) return;
  m_drawn[at] = time;
  Draw(line);
}

// Several lines: the cursor rests below the last; a line is reached by
// moving up to it and back.
void Console::Draw(int line) {
  if (m_lines == 1) {
    Write("\r" + m_texts[0] + "\x1b[K");
    return;
  }
  if (!m_started) {
    m_started = true;
    Write(std::string(static_cast<std::size_t>(m_lines), '\n'));
  }
  const std::string up = std::to_string(m_lines - line);
  Write("\x1b[" + up + "A\r" + m_texts[static_cast<std::size_t>(line)] + "\x1b[K\x1b[" + up + "B\r");
}

void Console::Finish() {
  std::lock_guard lock(m_mutex);
  if (!m_progress || m_finished) return;
  m_finished = true;
  if (m_plain) return;
  if (m_lines == 1) {
    Write("\r\x1b[K");
    return;
  }
  if (!m_started) return;
  for (int line = 0; line < m_lines; ++line) Draw(line);
}

void Console::Say(const std::string& line) {
  std::lock_guard lock(m_mutex);
  if (!m_progress || m_plain || m_finished) {
    Write(line + "\n");
    return;
  }
  if (m_lines == 1) {
    Write("\r\x1b[K" + line + "\n");
    Draw(0);
    return;
  }
  Write(line + "\n");
  if (!m_started) return;
  Write(std::string(static_cast<std::size_t>(m_lines), '\n'));
  for (int at = 0; at < m_lines; ++at) Draw(at);
}

bool Console::Confirm(const std::string& question) {
  std::lock_guard lock(m_mutex);
  if (m_answer) return *m_answer;
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDERR_FILENO) == 0) {
    m_answer = false;
    return false;
  }
  // The question takes the progress line's place; the next update redraws it.
  Write((m_lines == 1 ? "\r\x1b[K" : "") + question + " [y/N] ");
  const std::optional<std::string> answer = ReadAnswer();
  m_answer = answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
  if (!answer) Write("\n");
  if (m_lines > 1 && m_started) Write(std::string(static_cast<std::size_t>(m_lines), '\n'));
  return *m_answer;
}

}  // namespace brevix::cli
