#pragma once
#include <string>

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
  // Brings the window up and shows the error box; blocks until it is closed.
  virtual void ShowFtpError(const std::string& message) = 0;
  // The refusal notice when monitoring cannot be switched on (may come from any thread that
  // changed the switch).
  virtual void ShowNotice(const std::string& message) = 0;
  virtual void PlayCue(const std::string& cueName) = 0;
  // A poll stopped monitoring after an FTP error that was not ignored.
  virtual void ErrorStop() {}
};

}  // namespace kestrava
