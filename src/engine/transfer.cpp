#include "engine/transfer.h"

#include <sys/stat.h>

#include "engine/connection_checks.h"
#include "engine/remote_target.h"
#include "engine/server_trust.h"
#include "util/server_address.h"
#include "util/text.h"

namespace kestrava {

namespace {

// Options of [Erweitert] read at every transfer.
constexpr const char* kOptionCreateFolders = "OrdnerAnlegen";
constexpr const char* kOptionTemporaryNames = "Zwischennamen";

const char* const kCrLf = "\r\n";

// A plain stat: on this file system "?" and "*" are ordinary name characters, so the path must
// not be read as a search pattern.
bool LocalFileStillThere(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int ResolveStatus(int code, const Settings& settings) {
  if (code != -1) return code;
  return settings.Checked(Check::KestravaActive) ? 2 : 3;
}

ChangeTransfer::ChangeTransfer(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host,
                               const Clock& clock, DateTimeFormat timeFormat)
    : settings_(settings), ftp_(ftp), log_(log), host_(host), clock_(clock), timeFormat_(std::move(timeFormat)) {}

std::string ChangeTransfer::TimeOfDay() const { return FormatTimeOfDay(clock_.Now(), timeFormat_); }

void ChangeTransfer::PlaySoundCue(const std::string& cueName) {
  if (settings_.Checked(Check::PlaySounds)) host_.PlayCue(cueName);
}

// A Windows FTP server reads "\" as a folder separator, so "b\..\..\evil.htm" would land outside
// the remote folder, and a deletion could hit a file that mirrors something else. Such a name is
// never sent; it is named in the log once.
bool ChangeTransfer::RefuseMisreadableName(const std::string& path, const std::string& remoteDir,
                                           const std::string& remoteFile, int mode) {
  if (remoteDir.find('\\') == std::string::npos && remoteFile.find('\\') == std::string::npos) return false;
  if (reportedMisreadable_.insert(path).second) {
    log_.WriteLog(std::string(mode == kUpload ? "Nicht übertragen: " : "Nicht gelöscht: ") + path +
                  " – der Name enthält einen Backslash (\\), den ein FTP-Server als Ordnertrenner lesen könnte.");
  }
  return true;
}

int ChangeTransfer::TransferChange(const std::string& path, int mode, bool isBinary) {
  // A login in the server field would otherwise reach the action line, the log and the screen.
  if (const auto refusal = ConnectionRefusal(settings_)) {
    ReportFailure(*refusal);
    host_.ShowStatus(ResolveStatus(-1, settings_));
    return -1;
  }
  const std::string server = settings_.Text(Field::ServerName);
  const auto target = BuildRemoteTarget(path, settings_.Text(Field::LocalFolder), settings_.Text(Field::RemoteDir),
                                        server, settings_.Selected(Choice::Case));
  if (!target) return 0;
  if (RefuseMisreadableName(path, target->remoteDir, target->remoteFile, mode)) return 0;

  host_.ShowStatus(1);
  const bool passive = settings_.Checked(Check::PassivFtp);
  const std::string action = (mode == kUpload ? "Starte Upload von " + path + " nach " + target->displayAddress
                                              : "Lösche Datei " + target->displayAddress) +
                             " (Mode: " + IfText("Binär", isBinary, "Ascii") + "/" +
                             IfText("Aktiv", !passive, "Passiv") + ")";
  host_.SetStatusBar(action);
  log_.WriteLog(action);

  FtpLogin login(server, settings_.Text(Field::UserName), settings_.Text(Field::Password), !passive);
  login.createFolders = settings_.AdvancedFlag(kOptionCreateFolders);
  login.temporaryNames = settings_.AdvancedFlag(kOptionTemporaryNames);
  login.onFolderCreated = [&](const std::string& folder) {
    log_.WriteLog("Ordner angelegt: " + ServerDisplayName(server) + (folder.starts_with('/') ? "" : "/") + folder +
                  "/");
  };
  login.onNotice = [&](const std::string& text) { log_.WriteLog(text); };
  std::string status;
  int result = 0;
  bool gone = false;
  if (mode == kUpload) {
    gone = !LocalFileStillThere(path);
    if (!gone) {
      PlaySoundCue("hit");
      result = WithTrust(login, [&](const FtpLogin& trying) {
        return ftp_.UploadOneFile(trying, isBinary, path, target->remoteDir, target->remoteFile, status);
      });
      PlaySoundCue("upl");
    }
  } else {
    if (settings_.Checked(Check::ConfirmDelete) &&
        !host_.ConfirmDelete("Soll die Datei " + target->displayAddress + kCrLf + "wirklich gelöscht werden?")) {
      // A question cut short by the end of the program is nobody's answer: nothing to log.
      if (host_.Ending()) return 0;
      const std::string declined = "Abbruch durch Anwender: " + target->displayAddress + " wurde nicht gelöscht.";
      host_.SetStatusBar(declined);
      log_.WriteLog("[" + declined + "]");
      host_.ShowStatus(ResolveStatus(-1, settings_));
      return 0;
    }
    PlaySoundCue("hit");
    result = WithTrust(login, [&](const FtpLogin& trying) {
      return ftp_.DeleteOneFile(trying, target->remoteDir, target->remoteFile, status);
    });
    PlaySoundCue("del");
  }

  if (result == kFtpSourceChanged) {
    // Not an error: the next poll sends it again.
    host_.SetStatusBar(status);
    log_.WriteLog("[" + status + "]");
  } else if (result != 0) {
    ReportFailure(status);
  } else {
    host_.SetStatusBar(std::string(mode == kUpload ? "Upload" : "Löschen") + " von " + target->displayAddress +
                       " OK [" + TimeOfDay() + "]");
    log_.WriteLog("[OK]");
  }
  host_.ShowStatus(ResolveStatus(-1, settings_));
  return gone ? kLocalFileGone : result;
}

int ChangeTransfer::WithTrust(FtpLogin& login, const std::function<int(const FtpLogin&)>& operation) {
  login.fingerprint = settings_.Advanced(kFingerprintKey);
  std::optional<ServerIdentity> unverified;
  login.onUnverifiedServer = [&unverified](const ServerIdentity& server) { unverified = server; };
  int result = operation(login);
  if (result == 0 || !unverified) return result;
  // Nothing of the login went to that server. Once the user trusts it, its fingerprint is kept
  // in the profile and the same operation runs again, now against that fingerprint.
  if (!host_.TrustServer(*unverified, TrustQuestion(*unverified))) return result;
  settings_.SetAdvanced(kFingerprintKey, unverified->fingerprint);
  log_.WriteLog(TrustedServerLogLine(*unverified));
  login.fingerprint = unverified->fingerprint;
  unverified.reset();
  return operation(login);
}

void ChangeTransfer::ReportFailure(const std::string& status) {
  PlaySoundCue("err");
  std::string report;
  if (settings_.Checked(Check::IgnoreErrors)) {
    report = "FTP-FEHLER -> siehe Protokoll [" + TimeOfDay() + "]";
  } else {
    host_.ShowFtpError(std::string("Bei der letzten FTP-Aktion kam es zu folgendem Problem:") + kCrLf + kCrLf + status);
    report = "ABBRUCH WEGEN FTP-FEHLER - KESTRAVA DEAKTIVIERT [" + TimeOfDay() + "]";
  }
  host_.SetStatusBar(report);
  log_.WriteLog("[FEHLER: " + ReplaceAll(status, kCrLf, " ") + "]");
}

}  // namespace kestrava
