#include "app/headless/headless_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "app/cli/command_line.h"
#include "app/cli/setup_values.h"
#include "app/headless/output_queue.h"
#include "app/headless/terminal_host.h"
#include "app/instance/instance_lock.h"
#include "engine/monitor.h"
#include "ftp/curl_ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/profiles.h"
#include "settings/settings.h"
#include "settings/settings_file_check.h"
#include "settings/settings_store.h"
#include "util/clock.h"
#include "util/paths.h"

namespace kestrava {

namespace {

// How long the end of the program waits for its output to be taken; never longer.
constexpr std::chrono::milliseconds kOutputGrace{300};

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void PrintError(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The settings file named on the command line, or the default one beside the program; a
// legacy ".INI" file is renamed as the window program does. Empty when there is none to use (the
// reason is printed).
std::string ChooseSettingsFile(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    PrintError("Aufruf: ftp-kestrava --headless [EINSTELLUNGSDATEI]");
    return {};
  }
  if (!args.empty()) {
    std::string file = args.front();
    if (!IsRegularFile(file)) {
      PrintError("Die Einstellungsdatei »" + file + "« wurde nicht gefunden.");
      return {};
    }
    RenameLegacySettingsFile(file);
    return file;
  }
  const std::string defaultFile = AppFolder() + kProgramName + kSettingsExtension;
  std::string legacyFile = AppFolder() + kProgramName + ".INI";
  RenameLegacySettingsFile(legacyFile);
  if (IsRegularFile(defaultFile)) return defaultFile;
  PrintError("Die Einstellungsdatei »" + defaultFile +
             "« wurde nicht gefunden. Legen Sie sie an mit: ftp-kestrava --einrichten " + defaultFile +
             " – oder nennen Sie eine Einstellungsdatei: ftp-kestrava --headless EINSTELLUNGSDATEI");
  return {};
}

// Runs only on settings it could read: a file it cannot use, or a field it refused, ends the
// start with a German reason instead of falling back on the built-in example account.
bool SettingsUsable(const std::string& settingsFile) {
  if (const auto problem = SettingsFileProblem(settingsFile)) {
    PrintError(*problem);
    return false;
  }
  Settings probe;
  SettingsStore store(probe, SettingsStore::Hooks{});
  store.SetSettingsFile(settingsFile);
  store.LoadSaveSettings(1);
  if (store.RefusedFields().empty()) return true;
  std::string names;
  for (const Field field : store.RefusedFields()) names += (names.empty() ? "»" : ", »") + FieldSetupName(field) + "«";
  PrintError("Die Einstellungsdatei »" + settingsFile + "« enthält Steuerzeichen in " + names +
             "; so kann FTP-Kestrava nicht damit arbeiten. Korrigieren Sie den Wert, z. B. mit: ftp-kestrava "
             "--einrichten " +
             settingsFile + " NAME=WERT");
  return false;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int RunHeadless(const std::vector<std::string>& args, bool withoutDesktop) {
  if (withoutDesktop) {
    PrintError(
        "Diese Ausgabe von FTP-Kestrava wurde ohne Programmfenster gebaut; sie läuft ohne Fenster "
        "(wie mit --headless).");
  }
  const std::string settingsFile = ChooseSettingsFile(args);
  if (settingsFile.empty()) return kExitUnusable;

  InstanceLock::Result lockResult = InstanceLock::Result::Unavailable;
  const std::unique_ptr<InstanceLock> lock = InstanceLock::TryAcquire(settingsFile, lockResult);
  if (lockResult == InstanceLock::Result::HeldElsewhere) {
    PrintError("FTP-Kestrava läuft bereits mit der Einstellungsdatei »" + settingsFile +
               "«; ein zweiter Start würde jede Änderung doppelt übertragen. Dieser Start endet.");
    return kExitUnusable;
  }
  if (!SettingsUsable(settingsFile)) return kExitUnusable;

  // The end signals are taken from a descriptor. They are blocked before any thread starts, so
  // every thread inherits the mask and none of them is interrupted by them.
  sigset_t shutdownSignals;
  sigemptyset(&shutdownSignals);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&shutdownSignals, signalNumber);
  pthread_sigmask(SIG_BLOCK, &shutdownSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed stdout must not end the program
  Fd signalFd{signalfd(-1, &shutdownSignals, SFD_CLOEXEC)};
  Fd errorStopFd{eventfd(0, EFD_CLOEXEC)};
  Fd cancelFd{eventfd(0, EFD_CLOEXEC)};
  if (signalFd.fd < 0 || errorStopFd.fd < 0 || cancelFd.fd < 0) {
    PrintError("FTP-Kestrava konnte nicht gestartet werden (Systemfehler).");
    return kExitUnusable;
  }

  // Output never blocks the engine: a reader that does not read loses lines, not the program.
  OutputQueue out(STDOUT_FILENO);
  OutputQueue err(STDERR_FILENO);
  SystemClock clock;
  ProtocolLog log(AppFolder() + kProgramName + "-Protokoll.txt", clock);
  log.SetEcho([&out](const std::string& line) { out.PushLine(line); });

  Settings settings;
  CurlFtpClient ftp;
  TerminalHost host(errorStopFd.fd, cancelFd.fd, [&err](const std::string& text) { err.PushLine(text); });
  Monitor monitor(settings, ftp, log, host);
  monitor.SetSettingsFile(settingsFile);
  monitor.Start();

  // Never saves and never touches autostart entries: the hooks do nothing.
  SettingsStore store(settings, SettingsStore::Hooks{[] {}, [](const std::string&) { return false; }, [] {}});
  store.SetSettingsFile(settingsFile);
  store.LoadSaveSettings(1);  // a stored "Watch" switches monitoring on here
  if (!host.NoticeShown()) settings.SetChecked(Check::KestravaActive, true);
  if (host.NoticeShown() || !settings.Checked(Check::KestravaActive)) {
    monitor.Stop();
    err.Stop(kOutputGrace);
    out.Stop(kOutputGrace);
    return kExitUnusable;
  }
  log.WriteLog(std::string(kProgramName) + " gestartet und verwendet Einstellungen aus " + settingsFile + ".");
  store.SetStartupComplete(true);

  int status = kExitNormal;
  for (;;) {
    pollfd fds[2] = {{signalFd.fd, POLLIN, 0}, {errorStopFd.fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      status = kExitErrorStop;
      break;
    }
    if (fds[0].revents != 0) break;
  }

  // A question still waiting on the terminal is cut short, then the engine ends; the engine
  // learns first, so it does not take that as the user's answer.
  monitor.BeginStop();
  host.End();
  monitor.Stop();
  log.WriteLog(std::string(kProgramName) + " beendet.");
  err.Stop(kOutputGrace);
  out.Stop(kOutputGrace);
  return status;
}

}  // namespace kestrava
