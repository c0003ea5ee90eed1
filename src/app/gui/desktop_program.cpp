/*
 * Builds and runs the desktop program. The constructor creates every part in the order they depend
 * on each other; where the options leave message boxes, dialogs, clock or FTP client null, it
 * makes the program's own. It then wires settings, window, tray and banner signals to this
 * object's methods. Startup runs once: it chooses the settings file from the command line, loads
 * it and decides whether the window stays hidden. Shutdown, called directly or queued by
 * RequestEnd, releases waiting engine calls, stops the monitor, saves and emits ended; after that,
 * ended_ makes every Startup or Shutdown return at once.
 */
#include "app/gui/desktop_program.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include "app/gui/about_window.h"
#include "app/gui/clickable_label.h"
#include "app/gui/file_dialogs.h"
#include "app/gui/gui_thread.h"
#include "app/gui/help.h"
#include "app/gui/log_commands.h"
#include "app/gui/main_window.h"
#include "app/gui/message_boxes.h"
#include "app/gui/profile_commands.h"
#include "app/gui/qt_cue_player.h"
#include "app/gui/qt_engine_host.h"
#include "app/gui/settings_binding.h"
#include "app/gui/settings_form.h"
#include "app/gui/state_display.h"
#include "app/gui/toolbar_commands.h"
#include "app/gui/tray_icon.h"
#include "engine/monitor.h"
#include "ftp/curl_ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/autostart.h"
#include "settings/form_rules.h"
#include "settings/profiles.h"
#include "settings/settings_store.h"
#include "util/clock.h"
#include "util/file_checks.h"
#include "util/text.h"

namespace kestrava {

// Matches anywhere after lower-casing, so "x /AutoStart" and "/AUTOSTARTX" both count.
bool IsAutostartStart(const std::string& commandLine) {
  return ToLowerAscii(commandLine).find("/autostart") != std::string::npos;
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    // A blank goes before every argument but the first, even when earlier ones were empty: {"a",
    // "b"} gives "a b", {"", "a"} gives " a".
    if (!text.empty() || &argument != &arguments.front()) text += ' ';
    text += argument;
  }
  return text;
}

namespace {

void CentreOnScreen(QWidget& window) {
  QScreen* screen = window.screen();
  // A window not yet on any screen is left where it is.
  if (screen == nullptr) return;
  // The size it will be shown at: the layout may still grow it to its minimum.
  window.ensurePolished();
  if (window.layout() != nullptr) window.layout()->activate();
  // Only the frame's size is used; its top-left is then set so its centre meets the centre of the
  // screen's available area.
  QRect placed(QPoint(), window.frameGeometry().size());
  placed.moveCenter(screen->availableGeometry().center());
  window.move(placed.topLeft());
}

}  // namespace

DesktopProgram::DesktopProgram(DesktopOptions options) : options_(std::move(options)) {
  const std::string name = kProgramName;
  logFile_ = options_.appFolder + name + "-Protokoll.txt";

  // Each part given in the options is used as it is; otherwise the program's own is created and
  // kept in an own* member, which the lines below also use to decide what gets the window as
  // parent.
  if (options_.boxes) {
    boxes_ = options_.boxes;
  } else {
    ownBoxes_ = std::make_unique<QtMessageBoxes>();
    boxes_ = ownBoxes_.get();
  }
  if (options_.dialogs) {
    dialogs_ = options_.dialogs;
  } else {
    ownDialogs_ = std::make_unique<QtFileDialogs>();
    dialogs_ = ownDialogs_.get();
  }
  if (!options_.clock) {
    ownClock_ = std::make_unique<SystemClock>();
    options_.clock = ownClock_.get();
  }
  if (!options_.ftp) {
    ownFtp_ = std::make_unique<CurlFtpClient>();
    options_.ftp = ownFtp_.get();
  }

  log_ = std::make_unique<ProtocolLog>(logFile_, *options_.clock);
  autostart_ = std::make_unique<XdgAutostartStore>(options_.programPath);
  window_ = std::make_unique<MainWindow>();
  // Only the program's own boxes and dialogs are parented to the window; replacements given in the
  // options are left as they are.
  if (ownBoxes_) ownBoxes_->SetParentWindow(window_.get());
  if (ownDialogs_) ownDialogs_->SetParentWindow(window_.get());
  tray_ = std::make_unique<TrayIcon>(options_.trayAvailable);
  display_ = std::make_unique<StateDisplay>(*window_, *tray_, settings_);

  SettingsStore::Hooks hooks;
  // The hooks run later, when the store calls them; they reach display_, autostart_ and store_
  // through this, so all three must exist by then.
  hooks.updateCaption = [this] { display_->UpdateCaption(store_->SettingsFile()); };
  hooks.runEntryExists = [this](const std::string& file) { return autostart_->RunEntryExists(file); };
  hooks.applyAutostart = [this] { ApplyAutostart(); };
  store_ = std::make_unique<SettingsStore>(settings_, std::move(hooks));

  gui_ = std::make_unique<GuiThreadCaller>();
  cues_ = std::make_unique<QtCuePlayer>(options_.dataFolders, *gui_);
  // Each part takes references to parts already built, so moving a line above a part it uses would
  // dereference an empty pointer.
  host_ = std::make_unique<QtEngineHost>(QtEngineHost::Parts{*gui_, *display_, *window_->StatusText(), *boxes_,
                                                             settings_, *cues_, [this] { ShowMainWindow(); }});
  monitor_ = std::make_unique<Monitor>(settings_, *options_.ftp, *log_, *host_);
  binding_ = std::make_unique<SettingsBinding>(settings_, *window_, *gui_);
  form_ = std::make_unique<SettingsForm>(
      SettingsForm::Parts{settings_, *window_, *boxes_, *dialogs_, *gui_, [this] { return monitor_->PollRunning(); }});
  profiles_ = std::make_unique<ProfileCommands>(*store_, settings_, *dialogs_, *boxes_, options_.appFolder);
  logCommands_ = std::make_unique<LogCommands>(logFile_, *boxes_);
  toolbar_ = std::make_unique<ToolbarCommands>(
      ToolbarCommands::Parts{*profiles_, *logCommands_, *boxes_, options_.dataFolders, [this] { ShowAbout(); },
                             [this] { EndProgram(); }, [this] { HideMainWindow(); }});
  WireAutostart();
  WireWindow();
}

DesktopProgram::~DesktopProgram() {
  // Without a regular end (a test, an exception) the engine still stops before its host goes.
  gui_->BeginShutdown();
  monitor_->Stop();
  // The listener captures this, so it is removed before the object goes.
  settings_.Unsubscribe(autostartListener_);
}

void DesktopProgram::WireAutostart() {
  autostartListener_ = settings_.Subscribe([this](const SettingsChange& change) {
    // Only a change to the AutoStart tick reacts; every other settings change is ignored.
    if (change.kind == SettingsChange::Kind::Check && change.index == static_cast<int>(Check::AutoStart)) {
      ApplyAutostart();
    }
  });
}

void DesktopProgram::ApplyAutostart() {
  const std::string file = store_->SettingsFile();
  // Both arguments are the current settings file, so the entry follows whichever file the store
  // holds at that moment.
  if (settings_.Checked(Check::AutoStart)) {
    autostart_->AddRunEntry(file, file);
  } else {
    autostart_->RemoveRunEntry(file);
  }
}

void DesktopProgram::WireWindow() {
  connect(window_.get(), &MainWindow::toolbarClicked, this,
          [this](int index) { toolbar_->Toolbar1_ButtonClick(index); });
  connect(window_.get(), &MainWindow::closeBoxPressed, this, [this] { HideMainWindow(); });
  connect(tray_.get(), &TrayIcon::showWindowRequested, this, [this] { ShowMainWindow(); });
  // The banner pictures lead to our help page; without one they do nothing.
  for (int image : {1, 2, 3}) {
    connect(window_->Banner(image), &ClickableLabel::clicked, this, [this] {
      const std::string page = FindHelpFile(options_.dataFolders);
      if (!page.empty()) ShellOpen(page);
    });
  }
}

void DesktopProgram::Startup(const std::string& commandLine) {
  // Once Shutdown has run, start-up does nothing.
  if (ended_) return;
  const std::string name = kProgramName;
  // The switch handler must be in place before anything can tick the switch.
  monitor_->Start();
  window_->setWindowTitle(QString::fromStdString(name));
  window_->Banner(2)->hide();
  // The default file in the app folder is set first; the command line may replace it below.
  store_->SetSettingsFile(options_.appFolder + name + kSettingsExtension);
  binding_->FillChoiceLists();

  bool startHidden = false;
  // Three cases: an autostart start ticks AutoStart and starts hidden; an existing file given on
  // the command line becomes the settings file and also starts hidden; anything else only renames
  // a legacy ".INI" file in the app folder.
  if (IsAutostartStart(commandLine)) {
    startHidden = true;
    // The entry removed here is the one named after the program, not after a settings file.
    autostart_->RemoveRunEntry(name);
    settings_.SetChecked(Check::AutoStart, true);
  } else if (!commandLine.empty() && FileExists(commandLine)) {
    startHidden = true;
    std::string file = commandLine;
    RenameLegacySettingsFile(file);
    store_->SetSettingsFile(file);
  } else {
    std::string legacy = options_.appFolder + name + ".INI";
    RenameLegacySettingsFile(legacy);
  }

  tray_->TrayAdd(window_->windowIcon(), QString::fromStdString(name));
  // Placed by us, not left to the window manager: a box during the load below centres on the
  // window, and the window manager may not have placed it yet.
  if (!window_->testAttribute(Qt::WA_Moved)) CentreOnScreen(*window_);
  window_->show();
  store_->LoadSaveSettings(1);
  // Without a tray a hidden window could not be reached again, so it stays.
  if (startHidden && SettingsComplete(settings_) && tray_->Available()) window_->hide();
  log_->WriteLog(name + " gestartet und verwendet Einstellungen aus " + store_->SettingsFile() + ".");
  store_->SetStartupComplete(true);
  form_->SetStartupComplete(true);
}

void DesktopProgram::Shutdown() {
  if (ended_) return;
  // Set first, so any later call, including one that arrives after ended is emitted, returns at
  // once.
  ended_ = true;
  // A poll waiting for the user is released and the engine stops before anything is saved, so
  // nothing touches the window after this point.
  gui_->BeginShutdown();
  monitor_->Stop();
  store_->LoadSaveSettings(0);
  tray_->TrayDelete();
  log_->WriteLog(std::string(kProgramName) + " beendet.");
  // The about window exists only if it was opened at some point.
  if (about_) about_->close();
  window_->SetProgramEnding(true);
  window_->close();
  emit ended();
}

void DesktopProgram::EndProgram() { Shutdown(); }

void DesktopProgram::RequestEnd() {
  // Repeated requests do nothing; the first request's queued Shutdown is still pending.
  if (ended_ || endRequested_) return;
  endRequested_ = true;
  // Lets a waiting folder picker give up before it opens its dialog.
  gui_->BeginShutdown();
  // Each pass closes the top modal widget: a dialog is rejected, which its cancel button also
  // does; then the loop moves on to the modal widget underneath.
  for (QWidget* modal = QApplication::activeModalWidget(); modal;) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QWidget* next = QApplication::activeModalWidget();
    if (next == modal) break;  // it would not close; the sequence runs once it does
    modal = next;
  }
  // Queued rather than called, so the event loops of the closed dialogs end and the code that
  // opened them returns before shutdown saves and closes.
  QMetaObject::invokeMethod(
      this, [this] { Shutdown(); }, Qt::QueuedConnection);
}

void DesktopProgram::ShowMainWindow() {
  // Only the minimised flag is cleared, so a maximised window comes back maximised.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void DesktopProgram::HideMainWindow() {
  // Asked at every call, because a tray can appear or disappear while the program runs.
  if (tray_->Available()) {
    window_->hide();
  } else {
    window_->showMinimized();
  }
}

void DesktopProgram::ShowAbout() {
  // Created on first use and then kept, so later calls show the same window; Shutdown closes it.
  if (!about_) about_ = std::make_unique<AboutWindow>();
  about_->ShowCentred();
}

}  // namespace kestrava
