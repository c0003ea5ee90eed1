#include "app/gui/gui_main.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/gui/desktop_program.h"
#include "app/gui/german_translations.h"
#include "app/gui/icons.h"
#include "app/gui/instance_wakeup.h"
#include "app/gui/message_boxes.h"
#include "app/instance/instance_lock.h"
#include "settings/profiles.h"
#include "util/paths.h"

namespace kestrava {
namespace {

int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the event loop does the rest.
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM (the session or a service manager ending us), SIGINT and SIGHUP end the program through
// its shutdown sequence, so the settings are saved and the end line is written.
void CatchEndSignals(QObject* context, const std::function<void()>& onSignal) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onSignal] {
    char byte;
    [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);
    onSignal();
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int RunGui(int argc, char** argv) {
  // Taken before Qt removes the arguments it understands itself.
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kProgramName));
  // Hiding the window into the tray must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(StateIcon(1));

  InstallGermanTranslations(app);

  // One engine per settings file: a second start brings the running window to the front and ends.
  const std::string commandLine = JoinArguments(arguments);
  const std::string appFolder = AppFolder();
  const std::string settingsFile = SettingsFileForStart(commandLine, appFolder);
  InstanceLock::Result lockResult = InstanceLock::Result::Unavailable;
  const std::unique_ptr<InstanceLock> lock = InstanceLock::TryAcquire(settingsFile, lockResult);
  if (lockResult == InstanceLock::Result::HeldElsewhere) {
    if (WakeRunningInstance(InstanceKey(settingsFile))) return 0;
    // Held by a program without a window (headless mode, a service): nothing to bring up.
    const std::string text = "FTP-Kestrava läuft bereits ohne Fenster mit der Einstellungsdatei »" + settingsFile +
                             "« (z. B. als Dienst). Ein zweites Programm würde jede Änderung doppelt übertragen; "
                             "dieser Start endet.";
    std::fputs((text + "\n").c_str(), stderr);
    QtMessageBoxes().Information(QString::fromStdString(text));
    return 2;
  }

  DesktopOptions options;
  options.appFolder = appFolder;
  options.dataFolders = DataFolders();
  options.programPath = QCoreApplication::applicationFilePath().toStdString();
  options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  DesktopProgram program(std::move(options));

  QObject::connect(&program, &DesktopProgram::ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  CatchEndSignals(&program, [&program] { program.RequestEnd(); });
  // The end of the desktop session.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &program, [&program] { program.RequestEnd(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &program, [&program] { program.Shutdown(); });

  program.ListenForSecondStart(InstanceKey(settingsFile));

  // Start-up runs inside the event loop, so that an end requested while one of its boxes is open
  // can end that loop too.
  QTimer::singleShot(0, &program, [&program, commandLine] { program.Startup(commandLine); });
  return QApplication::exec();
}

}  // namespace kestrava
