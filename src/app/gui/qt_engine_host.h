#pragma once
#include <functional>
#include <string>

#include "engine/engine_host.h"
#include "settings/settings.h"

class QLabel;

namespace kestrava {

class CuePlayer;
class GuiThreadCaller;
class MessageBoxes;
class StateDisplay;

// The engine's view of the window. Calls from the engine thread are carried to the window's
// thread; those that wait for the user block the engine thread until the box is closed (or the
// program ends, which answers No). Calls made on the window's thread run directly.
class QtEngineHost final : public EngineHost {
 public:
  struct Parts {
    GuiThreadCaller& gui;
    StateDisplay& display;
    QLabel& statusBar;
    MessageBoxes& boxes;
    const Settings& settings;
    CuePlayer& cues;
    std::function<void()> showMainWindow;
  };

  explicit QtEngineHost(Parts parts);

  void ShowStatus(int code) override;
  void SetStatusBar(const std::string& text) override;
  bool ConfirmDelete(const std::string& question) override;
  // The question icon with "Nein" as the default button.
  bool ConfirmMassDelete(const std::string& question) override;
  // The question about an unverified server; a changed one as a warning with "Nein" as default.
  bool TrustServer(const ServerIdentity& server, const std::string& question) override;
  // The engine words the whole text ("Bei der letzten FTP-Aktion ..." and the error).
  void ShowFtpError(const std::string& message) override;
  void ShowNotice(const std::string& message) override;
  void PlayCue(const std::string& cueName) override;

 private:
  Parts parts_;
};

}  // namespace kestrava
