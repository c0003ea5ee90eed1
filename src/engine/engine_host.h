#pragma once
#include <string>

#include "ftp/server_identity.h"

namespace kestrava {

// What the engine needs from the program hosting it (window or terminal). Calls come from the
// engine thread unless noted; the blocking ones wait for the user.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // 1 server access (white), 2 active (green), 3 stopped (red); -1 is resolved before the call.
  virtual void ShowStatus(int code) = 0;
  virtual void SetStatusBar(const std::string& text) = 0;
  // The deletion question; true for Yes. Blocks until answered.
  virtual bool ConfirmDelete(const std::string& question) = 0;
  // A poll would delete more than half of the mirrored files: true lets it go ahead. Asked once
  // per poll, before any of them is deleted. Blocks until answered. Without a way to ask, the
  // deletions are held.
  virtual bool ConfirmMassDelete(const std::string& /*question*/) { return false; }
  // A server could not be verified (TLS, SFTP); `question` is the whole text. True when the user
  // trusts it: the engine then stores its fingerprint and goes on. Blocks until answered. A host
  // that cannot ask (no window) never trusts on its own.
  virtual bool TrustServer(const ServerIdentity& server, const std::string& question) {
    (void)server;
    (void)question;
    return false;
  }
  // Brings the window up and shows the error box; blocks until it is closed.
  virtual void ShowFtpError(const std::string& message) = 0;
  // The refusal notice when monitoring cannot be switched on (may come from any thread that
  // changed the switch).
  virtual void ShowNotice(const std::string& message) = 0;
  virtual void PlayCue(const std::string& cueName) = 0;
  // A poll stopped monitoring after an FTP error that was not ignored.
  virtual void ErrorStop() {}
  // True once the program is ending: a question that returned "no" then was cut short, and the
  // user said nothing (any thread). The engine's gate answers it from the moment the engine is told
  // to stop.
  virtual bool Ending() const { return false; }
};

}  // namespace kestrava
