#include "app/gui/qt_engine_host.h"

#include <QLabel>
#include <memory>

#include "app/gui/gui_thread.h"
#include "app/gui/message_boxes.h"
#include "app/gui/state_display.h"
#include "notify/cue_player.h"

namespace kestrava {

QtEngineHost::QtEngineHost(Parts parts) : parts_(std::move(parts)) {}

void QtEngineHost::ShowStatus(int code) {
  StateDisplay& display = parts_.display;
  parts_.gui.Post([&display, code] { display.ShowStatus(code); });
}

void QtEngineHost::SetStatusBar(const std::string& text) {
  QLabel& bar = parts_.statusBar;
  const QString shown = QString::fromStdString(text);
  parts_.gui.Post([&bar, shown] { bar.setText(shown); });
}

bool QtEngineHost::ConfirmDelete(const std::string& question) {
  // The answer outlives this call when the end of the program releases the wait.
  auto yes = std::make_shared<bool>(false);
  MessageBoxes& boxes = parts_.boxes;
  const QString text = QString::fromStdString(question);
  const bool answered = parts_.gui.CallAndWait([&boxes, text, yes] { *yes = boxes.Question(text, false); });
  return answered && *yes;
}

bool QtEngineHost::ConfirmMassDelete(const std::string& question) {
  auto yes = std::make_shared<bool>(false);
  MessageBoxes& boxes = parts_.boxes;
  auto show = parts_.showMainWindow;
  const QString text = QString::fromStdString(question);
  const bool answered = parts_.gui.CallAndWait([&boxes, show, text, yes] {
    // The window may be hidden in the tray; a question this weighty comes to the front with it.
    if (show) show();
    *yes = boxes.Question(text, false);
  });
  return answered && *yes;
}

bool QtEngineHost::TrustServer(const ServerIdentity& server, const std::string& question) {
  auto yes = std::make_shared<bool>(false);
  MessageBoxes& boxes = parts_.boxes;
  auto show = parts_.showMainWindow;
  const QString text = QString::fromStdString(question);
  const bool changed = server.changed;
  const bool answered = parts_.gui.CallAndWait([&boxes, show, text, changed, yes] {
    // The question may come while the window sits in the tray.
    if (show) show();
    *yes = changed ? boxes.Warning(text) : boxes.Question(text, true);
  });
  return answered && *yes;
}

void QtEngineHost::ShowFtpError(const std::string& message) {
  MessageBoxes& boxes = parts_.boxes;
  auto show = parts_.showMainWindow;
  const QString text = QString::fromStdString(message);
  parts_.gui.CallAndWait([&boxes, show, text] {
    // The window may be hidden in the tray; the error comes to the front with it.
    if (show) show();
    boxes.Error(text);
  });
}

void QtEngineHost::ShowNotice(const std::string& message) {
  MessageBoxes& boxes = parts_.boxes;
  const QString text = QString::fromStdString(message);
  parts_.gui.CallAndWait([&boxes, text] { boxes.Information(text); });
}

void QtEngineHost::PlayCue(const std::string& cueName) {
  // Read anew at every cue, so the box takes effect at once.
  if (!parts_.settings.Checked(Check::PlaySounds)) return;
  parts_.cues.Play(cueName);
}

}  // namespace kestrava
