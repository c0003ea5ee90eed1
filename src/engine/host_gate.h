#pragma once
#include <atomic>
#include <string>

#include "engine/engine_host.h"

namespace kestrava {

// Passes the engine's calls on to the host until the program starts ending; from then on
// nothing reaches the host (a closed window), and a deletion question counts as declined.
class HostGate final : public EngineHost {
 public:
  explicit HostGate(EngineHost& host) : host_(host) {}

  void Close() { closed_ = true; }
  bool Closed() const { return closed_; }

  void ShowStatus(int code) override {
    if (!closed_) host_.ShowStatus(code);
  }
  void SetStatusBar(const std::string& text) override {
    if (!closed_) host_.SetStatusBar(text);
  }
  bool ConfirmDelete(const std::string& question) override { return !closed_ && host_.ConfirmDelete(question); }
  bool ConfirmMassDelete(const std::string& question) override { return !closed_ && host_.ConfirmMassDelete(question); }
  bool TrustServer(const ServerIdentity& server, const std::string& question) override {
    return !closed_ && host_.TrustServer(server, question);
  }
  void ShowFtpError(const std::string& message) override {
    if (!closed_) host_.ShowFtpError(message);
  }
  void ShowNotice(const std::string& message) override {
    if (!closed_) host_.ShowNotice(message);
  }
  void PlayCue(const std::string& cueName) override {
    if (!closed_) host_.PlayCue(cueName);
  }
  void ErrorStop() override {
    if (!closed_) host_.ErrorStop();
  }
  bool Ending() const override { return closed_; }

 private:
  EngineHost& host_;
  std::atomic<bool> closed_{false};
};

}  // namespace kestrava
