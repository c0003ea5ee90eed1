#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace kestrava {

class AboutWindow;
class Clock;
class FileDialogs;
class FtpClient;
class GuiThreadCaller;
class InstanceWakeup;
class LogCommands;
class MainWindow;
class MessageBoxes;
class Monitor;
class ProfileCommands;
class ProtocolLog;
class QtCuePlayer;
class QtEngineHost;
class QtFileDialogs;
class QtMessageBoxes;
class SettingsBinding;
class SettingsForm;
class SettingsStore;
class StateDisplay;
class ToolbarCommands;
class TrayIcon;
class XdgAutostartStore;

// Where the program keeps and finds its files, and the parts a test replaces.
struct DesktopOptions {
  std::string appFolder;                 // settings file and log; ends in a separator
  std::vector<std::string> dataFolders;  // help pages and cue files, searched in order
  std::string programPath;               // what an autostart entry starts
  // Whether the desktop has a tray at this moment (null: always); without one the window is
  // never hidden.
  std::function<bool()> trayAvailable;
  // Optional replacements; the program's own are used where null.
  MessageBoxes* boxes = nullptr;
  FileDialogs* dialogs = nullptr;
  const Clock* clock = nullptr;
  FtpClient* ftp = nullptr;
};

// The desktop program from start-up to shutdown: owns the live settings, the engine, the window
// and tray, and wires them together. Construct and use it on the window's thread.
class DesktopProgram : public QObject {
  Q_OBJECT
 public:
  explicit DesktopProgram(DesktopOptions options);
  ~DesktopProgram() override;

  // The start-up sequence; commandLine is the argument text after the program's path.
  void Startup(const std::string& commandLine);
  // The shutdown sequence; runs once. Afterwards the window closes for good.
  void Shutdown();
  // The end of the session or a signal: boxes and dialogs open now are answered with their
  // cancel button first, so the code that opened them finishes; then the shutdown sequence runs
  // from the main loop.
  void RequestEnd();
  bool Ended() const { return ended_; }

  // Shows the window (tray click, FTP error, a second start on the same settings file).
  void ShowMainWindow();
  // Opens the wake-up channel of this settings file (key: InstanceKey()): a second start that
  // connects brings the window to the front. False when the channel could not be opened.
  bool ListenForSecondStart(const std::string& key);
  // Close box and "Dialog ausblenden": into the tray, or minimised where there is no tray.
  void HideMainWindow();

  Settings& LiveSettings() { return settings_; }
  MainWindow& Window() { return *window_; }
  TrayIcon& Tray() { return *tray_; }
  StateDisplay& Display() { return *display_; }
  SettingsStore& Store() { return *store_; }
  SettingsForm& Form() { return *form_; }
  Monitor& Engine() { return *monitor_; }
  ToolbarCommands& Toolbar() { return *toolbar_; }
  AboutWindow* About() { return about_.get(); }
  const std::string& LogFile() const { return logFile_; }

 signals:
  // The program has run its shutdown sequence; the event loop should end.
  void ended();

 private:
  void WireAutostart();
  void WireWindow();
  void ApplyAutostart();
  void ShowAbout();
  void EndProgram();

  DesktopOptions options_;
  std::string logFile_;
  Settings settings_;
  std::unique_ptr<QtMessageBoxes> ownBoxes_;
  std::unique_ptr<QtFileDialogs> ownDialogs_;
  std::unique_ptr<Clock> ownClock_;
  std::unique_ptr<FtpClient> ownFtp_;
  MessageBoxes* boxes_ = nullptr;
  FileDialogs* dialogs_ = nullptr;
  std::unique_ptr<ProtocolLog> log_;
  std::unique_ptr<XdgAutostartStore> autostart_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<StateDisplay> display_;
  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<GuiThreadCaller> gui_;
  std::unique_ptr<QtCuePlayer> cues_;
  std::unique_ptr<QtEngineHost> host_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<SettingsBinding> binding_;
  std::unique_ptr<SettingsForm> form_;
  std::unique_ptr<ProfileCommands> profiles_;
  std::unique_ptr<LogCommands> logCommands_;
  std::unique_ptr<ToolbarCommands> toolbar_;
  std::unique_ptr<AboutWindow> about_;
  std::unique_ptr<InstanceWakeup> wakeup_;
  int autostartListener_ = 0;
  bool ended_ = false;
  bool endRequested_ = false;
};

// "/AUTOSTART" anywhere in the argument text, in any letter case.
bool IsAutostartStart(const std::string& commandLine);
// The arguments after the program's path, joined by single blanks, otherwise unchanged.
std::string JoinArguments(const std::vector<std::string>& arguments);
// The settings file Startup takes for this command line (before a legacy ".INI" name is renamed).
std::string SettingsFileForStart(const std::string& commandLine, const std::string& appFolder);

}  // namespace kestrava
