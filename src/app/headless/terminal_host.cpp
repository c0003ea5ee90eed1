/*
 * Gives the headless engine its questions and messages on the terminal. Text goes to stderr, or to
 * the printError_ hook when one is set. A question reads stdin until a line end, and a write to
 * the cancel descriptor through End ends that wait. ShowNotice and ErrorStop leave flags that the
 * runner reads. ErrorStop also signals errorStopFd_, which the runner's poll loop waits on.
 */
#include "app/headless/terminal_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "engine/server_trust.h"

namespace kestrava {

// Every '\r' and every "\r\n" becomes '\n'; for example "a\r\nb\rc" becomes "a\nb\nc".
std::string ForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void TerminalHost::PrintError(const std::string& text) {
  if (printError_) {
    printError_(ForTerminal(text));
    return;
  }
  std::fputs(ForTerminal(text).c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void TerminalHost::End() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(cancelFd_, &one, sizeof one);
}

// Reads one byte at a time so that nothing after the line end is taken from stdin. A cancel, end
// of input or a read error returns false.
bool TerminalHost::ReadAnswer(std::string& answer) {
  answer.clear();
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A cancel is checked before any input, so once End has been called, waiting input is not read
    // as an answer.
    if (fds[1].revents != 0) return false;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    answer += c;
  }
}

bool TerminalHost::ConfirmDelete(const std::string& question) {
  // Without a terminal nobody can answer, so the question is printed and declined.
  if (!isatty(STDIN_FILENO)) {
    PrintError(question);
    PrintError("Keine Rückfrage möglich (kein Terminal): Die Datei wird nicht gelöscht.");
    return false;
  }
  std::fputs((ForTerminal(question) + " [j/N] ").c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  if (!ReadAnswer(answer)) {
    std::fputc('\n', stderr);
    return false;
  }
  // Only these five exact answers mean Yes; an empty line or any other text means No.
  return answer == "j" || answer == "J" || answer == "ja" || answer == "Ja" || answer == "JA";
}

void TerminalHost::ShowFtpError(const std::string& message) { PrintError(message); }

bool TerminalHost::TrustServer(const ServerIdentity& server, const std::string&) {
  PrintError(UntrustedServerNotice(server));
  // Never trusts a server; the notice explains why on the terminal.
  return false;
}

void TerminalHost::ShowNotice(const std::string& message) {
  // The flag is set first; the runner checks NoticeShown after loading the settings and returns 2
  // when it is set.
  noticeShown_ = true;
  PrintError(message);
}

void TerminalHost::ErrorStop() {
  errorStopped_ = true;
  const std::uint64_t one = 1;
  // The eventfd counter is raised by one, which wakes the runner's poll loop; the runner then
  // stops the engine and returns 3.
  [[maybe_unused]] const ssize_t written = write(errorStopFd_, &one, sizeof one);
}

}  // namespace kestrava
