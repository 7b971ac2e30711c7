#include "cli/console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace brevix::cli {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(200);
// A question nobody answers does not hold a production line for ever.
constexpr int kAnswerWaitMs = 300000;

std::atomic<bool> g_stop{false};

void OnInterrupt(int) { g_stop = true; }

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
    if (left.count() <= 0 || g_stop) return std::nullopt;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    if (::read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Console::Console(int lines, bool progress)
    : m_lines(lines < 1 ? 1 : lines),
      m_progress(progress),
      m_texts(static_cast<std::size_t>(m_lines)),
      m_drawn(static_cast<std::size_t>(m_lines)) {}

Console::~Console() { Finish(); }

void Console::CatchInterrupt() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // the second Ctrl+C ends the program
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool Console::StopRequested() { return g_stop; }

void Console::Progress(int line, const std::string& text, bool now) {
  if (!m_progress || line < 0 || line >= m_lines) return;
  std::lock_guard lock(m_mutex);
  if (m_finished) return;
  const std::size_t at = static_cast<std::size_t>(line);
  m_texts[at] = text;
  const auto time = std::chrono::steady_clock::now();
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
  if (m_lines == 1) {
    Write("\r\x1b[K");
    return;
  }
  if (!m_started) return;
  for (int line = 0; line < m_lines; ++line) Draw(line);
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
