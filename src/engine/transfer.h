#pragma once
#include <functional>
#include <set>
#include <string>

#include "engine/engine_host.h"
#include "ftp/ftp_client.h"
#include "notify/protocol_log.h"
#include "settings/settings.h"
#include "util/clock.h"
#include "util/local_time.h"

namespace kestrava {

enum TransferMode { kUpload = 0, kDelete = 1 };

// TransferChange's result when the local file was gone before its upload: nothing was sent, so
// the file must not be recorded as mirrored.
inline constexpr int kLocalFileGone = 2;

// ShowStatus code -1 stands for "as the switch says": 2 when monitoring is on, else 3.
int ResolveStatus(int code, const Settings& settings);

// Carries out one change: upload of a new or changed file, or deletion on the server of a file
// that vanished locally. Shows and logs the action, asks before a deletion when the user wants
// that, runs one FTP operation and reports its outcome (status bar, log, cues, error box).
// Settings are read afresh at every call. A server field that holds a login, or active FTP over
// TLS, is refused before anything is shown or sent.
class ChangeTransfer {
 public:
  ChangeTransfer(Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host, const Clock& clock,
                 DateTimeFormat timeFormat = DateTimeFormat::FromLocale());

  // 0 when the change is done or needs nothing done (path outside the watched folder, deletion
  // declined, a name the server could misread); kLocalFileGone; kFtpSourceChanged when the file
  // changed while it was sent (nothing published, to be sent again); otherwise the FTP operation's
  // result.
  int TransferChange(const std::string& path, int mode, bool isBinary);

  // The transfers between these share one FTP connection (one poll's worth).
  void BeginBatch() { ftp_.BeginBatch(); }
  void EndBatch() { ftp_.EndBatch(); }

 private:
  // Runs the FTP operation with the stored fingerprint; when the server could not be verified,
  // asks the host whether to trust it and, if so, stores its fingerprint and runs it once more.
  int WithTrust(FtpLogin& login, const std::function<int(const FtpLogin&)>& operation);
  // The error path: cue, error box unless errors are ignored, status bar, log line.
  void ReportFailure(const std::string& status);
  void PlaySoundCue(const std::string& cueName);
  std::string TimeOfDay() const;
  bool RefuseMisreadableName(const std::string& path, const std::string& remoteDir, const std::string& remoteFile,
                             int mode);

  Settings& settings_;  // writable only to keep the fingerprint of a server the user trusts
  FtpClient& ftp_;
  ProtocolLog& log_;
  EngineHost& host_;
  const Clock& clock_;
  DateTimeFormat timeFormat_;
  std::set<std::string> reportedMisreadable_;  // paths already named in the log
};

}  // namespace kestrava
