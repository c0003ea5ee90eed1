#pragma once
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

#include "settings/settings.h"

namespace kestrava {

class FileDialogs;
class GuiThreadCaller;
class MainWindow;
class MessageBoxes;

// What the settings form does by itself: tidies a field when the focus leaves it, checks the
// local folder after an edit, and lets the user pick the local folder.
class SettingsForm : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    Settings& settings;
    MainWindow& window;
    MessageBoxes& boxes;
    FileDialogs& dialogs;
    GuiThreadCaller& gui;
    std::function<bool()> pollRunning;
  };

  static constexpr const char* kFolderNotFound = "Das lokale Verzeichnis wurde nicht gefunden, bitte korrigieren";
  static constexpr const char* kPickFolderPrompt =
      "Bitte geben Sie hier den Ordner an, der fortan auf Änderungen hin überwacht werden soll.";

  explicit SettingsForm(Parts parts);
  ~SettingsForm() override;

  // Before start-up is complete, loading the stored folder is not an edit and moving the
  // monitoring switch does not move the focus.
  void SetStartupComplete(bool done) { startupComplete_ = done; }
  bool LocalFolderEdited() const { return localFolderEdited_; }

  // Runs when the keyboard focus leaves a field for another control of the window.
  void FtpTB_Validate(Field field);
  void PickLocalFolder();
  // Opens "Erweiterte Einstellungen" beside the window (not modal for the program's other work);
  // a second press brings the open dialog to the front.
  void OpenAdvancedSettings();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSettingsChange(const SettingsChange& change);

  Parts parts_;
  int subscription_ = 0;
  std::atomic<bool> startupComplete_{false};  // also read by listeners on the engine thread
  bool localFolderEdited_ = false;
  QPointer<QWidget> advancedDialog_;
  bool picking_ = false;  // the browse button pressed again while the picker waits opens no second dialog
};

}  // namespace kestrava
