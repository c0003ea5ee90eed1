/*
 * Reads standard input one line at a time, and reads a password with the terminal's echo turned
 * off. ReadSecretLine saves the terminal state in savedTerminal and puts it back on return. It
 * also installs RestoreEchoAndEnd for SIGINT, SIGTERM and SIGHUP, which restores that same saved
 * state before the program ends.
 */
#include "app/cli/terminal_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestrava {

namespace {

// Shared with the signal handler, which can only reach it through this file-level variable.
termios savedTerminal;

// Restores the echo, puts back the default action and raises the signal again, so the program
// still ends the way that signal normally ends it.
void RestoreEchoAndEnd(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

std::optional<std::string> ReadInputLine() {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    // Reading one byte at a time leaves everything after the newline unread in stdin for the next
    // call.
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    // A read interrupted by a signal is retried instead of being taken as end of input.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  // The flag tells an empty line ("\n" gives "") apart from input that ended with nothing read
  // (nullopt).
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  const auto showPrompt = [&prompt] {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
  };
  // When stdin is not a terminal, the prompt is shown and the line is read without touching echo.
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    showPrompt();
    return ReadInputLine();
  }
  termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the newline, so later output starts on a new line.
  quiet.c_lflag |= ECHONL;
  struct sigaction restore {};
  restore.sa_handler = RestoreEchoAndEnd;
  sigemptyset(&restore.sa_mask);
  struct sigaction old[3];
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &restore, &old[i]);
  // Whatever was typed before the question is not taken as the password.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  showPrompt();
  auto line = ReadInputLine();
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // The handlers that were installed before are put back.
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &old[i], nullptr);
  return line;
}

}  // namespace kestrava
