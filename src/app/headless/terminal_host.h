#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "engine/engine_host.h"

namespace kestrava {

// The engine's host in headless mode: messages go to stderr, a deletion is confirmed on the
// terminal when stdin is one (and declined without one), sounds stay off, status displays have
// nowhere to go. An error stop and the end of a question are signalled through file
// descriptors, so the main thread can wait for signals and the error stop together.
class TerminalHost final : public EngineHost {
 public:
  // errorStopFd: written once when a poll stopped monitoring. cancelFd: once readable, a
  // question still waiting for its answer is declined.
  // printError: where messages go (a line without its end); stderr when null.
  TerminalHost(int errorStopFd, int cancelFd, std::function<void(const std::string&)> printError = nullptr)
      : errorStopFd_(errorStopFd), cancelFd_(cancelFd), printError_(std::move(printError)) {}

  void ShowStatus(int) override {}
  void SetStatusBar(const std::string&) override {}
  bool ConfirmDelete(const std::string& question) override;
  // Never trusts a server on its own: says why on stderr and how to store the fingerprint.
  bool TrustServer(const ServerIdentity& server, const std::string& question) override;
  void ShowFtpError(const std::string& message) override;
  void ShowNotice(const std::string& message) override;
  void PlayCue(const std::string&) override {}
  void ErrorStop() override;

  // The program ends: a question still waiting is cut short. The engine learns of the end first
  // (Monitor::BeginStop), so the cut-short question counts as nobody's answer.
  void End();

  bool NoticeShown() const { return noticeShown_; }
  bool ErrorStopped() const { return errorStopped_; }

 private:
  // Reads one line from stdin; false when cancelled or at the end of input.
  bool ReadAnswer(std::string& answer);
  void PrintError(const std::string& text);

  int errorStopFd_;
  int cancelFd_;
  std::function<void(const std::string&)> printError_;
  std::atomic<bool> noticeShown_{false};
  std::atomic<bool> errorStopped_{false};
};

// Message texts use CR (and CR LF) as line breaks; a terminal wants LF.
std::string ForTerminal(const std::string& text);

}  // namespace kestrava
