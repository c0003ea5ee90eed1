#include "engine/transfer.h"

#include <sys/stat.h>

#include "engine/remote_target.h"
#include "util/text.h"

namespace kestrava {

namespace {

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

ChangeTransfer::ChangeTransfer(const Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host,
                               const Clock& clock, DateTimeFormat timeFormat)
    : settings_(settings), ftp_(ftp), log_(log), host_(host), clock_(clock), timeFormat_(std::move(timeFormat)) {}

std::string ChangeTransfer::TimeOfDay() const { return FormatTimeOfDay(clock_.Now(), timeFormat_); }

void ChangeTransfer::PlaySoundCue(const std::string& cueName) {
  if (settings_.Checked(Check::PlaySounds)) host_.PlayCue(cueName);
}

int ChangeTransfer::TransferChange(const std::string& path, int mode, bool isBinary) {
  const auto target = BuildRemoteTarget(path, settings_.Text(Field::LocalFolder), settings_.Text(Field::RemoteDir),
                                        settings_.Text(Field::ServerName), settings_.Selected(Choice::Case));
  if (!target) return 0;

  host_.ShowStatus(1);
  const bool passive = settings_.Checked(Check::PassivFtp);
  const std::string action = (mode == kUpload ? "Starte Upload von " + path + " nach " + target->displayAddress
                                              : "Lösche Datei " + target->displayAddress) +
                             " (Mode: " + IfText("Binär", isBinary, "Ascii") + "/" +
                             IfText("Aktiv", !passive, "Passiv") + ")";
  host_.SetStatusBar(action);
  log_.WriteLog(action);

  FtpLogin login{settings_.Text(Field::ServerName), settings_.Text(Field::UserName), settings_.Text(Field::Password),
                 !passive};
  std::string status;
  int result = 0;
  bool gone = false;
  if (mode == kUpload) {
    gone = !LocalFileStillThere(path);
    if (!gone) {
      PlaySoundCue("hit");
      result = ftp_.UploadOneFile(login, isBinary, path, target->remoteDir, target->remoteFile, status);
      PlaySoundCue("upl");
    }
  } else {
    if (settings_.Checked(Check::ConfirmDelete) &&
        !host_.ConfirmDelete("Soll die Datei " + target->displayAddress + kCrLf + "wirklich gelöscht werden?")) {
      const std::string declined = "Abbruch durch Anwender: " + target->displayAddress + " wurde nicht gelöscht.";
      host_.SetStatusBar(declined);
      log_.WriteLog("[" + declined + "]");
      host_.ShowStatus(ResolveStatus(-1, settings_));
      return 0;
    }
    PlaySoundCue("hit");
    result = ftp_.DeleteOneFile(login, target->remoteDir, target->remoteFile, status);
    PlaySoundCue("del");
  }

  if (result != 0) {
    PlaySoundCue("err");
    std::string report;
    if (settings_.Checked(Check::IgnoreErrors)) {
      report = "FTP-FEHLER -> siehe Protokoll [" + TimeOfDay() + "]";
    } else {
      host_.ShowFtpError(std::string("Bei der letzten FTP-Aktion kam es zu folgendem Problem:") + kCrLf + kCrLf +
                         status);
      report = "ABBRUCH WEGEN FTP-FEHLER - KESTRAVA DEAKTIVIERT [" + TimeOfDay() + "]";
    }
    host_.SetStatusBar(report);
    log_.WriteLog("[FEHLER: " + ReplaceAll(status, kCrLf, " ") + "]");
  } else {
    host_.SetStatusBar(std::string(mode == kUpload ? "Upload" : "Löschen") + " von " + target->displayAddress +
                       " OK [" + TimeOfDay() + "]");
    log_.WriteLog("[OK]");
  }
  host_.ShowStatus(ResolveStatus(-1, settings_));
  return gone ? kLocalFileGone : result;
}

}  // namespace kestrava
