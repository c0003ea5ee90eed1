#include "app/headless/headless_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "app/headless/terminal_host.h"
#include "engine/monitor.h"
#include "ftp/curl_ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/profiles.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "util/clock.h"
#include "util/paths.h"

namespace kestrava {

namespace {

constexpr int kExitNormal = 0;
constexpr int kExitUnusable = 2;
constexpr int kExitErrorStop = 3;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void PrintError(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The settings file named on the command line, or the default one beside the program. Empty
// when there is none to use (the reason is printed).
std::string ChooseSettingsFile(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    PrintError("Aufruf: ftp-kestrava --headless [EINSTELLUNGSDATEI]");
    return {};
  }
  if (!args.empty()) {
    if (IsRegularFile(args.front())) return args.front();
    PrintError("Die Einstellungsdatei »" + args.front() + "« wurde nicht gefunden.");
    return {};
  }
  const std::string defaultFile = AppFolder() + kProgramName + kSettingsExtension;
  if (IsRegularFile(defaultFile)) return defaultFile;
  // A settings file of an earlier version is read where it is; headless mode renames nothing.
  const std::string legacyFile = AppFolder() + kProgramName + ".INI";
  if (IsRegularFile(legacyFile)) return legacyFile;
  PrintError("Die Einstellungsdatei »" + defaultFile +
             "« wurde nicht gefunden. Legen Sie die Einstellungen mit dem Programmfenster an oder nennen Sie "
             "eine Einstellungsdatei: ftp-kestrava --headless EINSTELLUNGSDATEI");
  return {};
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

  // SIGINT and SIGTERM are taken from a descriptor. They are blocked before any thread starts, so
  // every thread inherits the mask and none of them is interrupted by them.
  sigset_t shutdownSignals;
  sigemptyset(&shutdownSignals);
  sigaddset(&shutdownSignals, SIGINT);
  sigaddset(&shutdownSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &shutdownSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed stdout must not end the program
  Fd signalFd{signalfd(-1, &shutdownSignals, SFD_CLOEXEC)};
  Fd errorStopFd{eventfd(0, EFD_CLOEXEC)};
  Fd cancelFd{eventfd(0, EFD_CLOEXEC)};
  if (signalFd.fd < 0 || errorStopFd.fd < 0 || cancelFd.fd < 0) {
    PrintError("FTP-Kestrava konnte nicht gestartet werden (Systemfehler).");
    return kExitUnusable;
  }

  SystemClock clock;
  ProtocolLog log(AppFolder() + kProgramName + "-Protokoll.txt", clock);
  log.SetEcho([](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  });

  Settings settings;
  CurlFtpClient ftp;
  TerminalHost host(errorStopFd.fd, cancelFd.fd);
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

  // A question still waiting on the terminal is declined, then the engine ends; the engine
  // learns first, so it does not take that as the user's answer.
  monitor.BeginStop();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(cancelFd.fd, &one, sizeof one);
  monitor.Stop();
  log.WriteLog(std::string(kProgramName) + " beendet.");
  return status;
}

}  // namespace kestrava
