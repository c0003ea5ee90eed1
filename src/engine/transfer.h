#pragma once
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
// Settings are read afresh at every call.
class ChangeTransfer {
 public:
  ChangeTransfer(const Settings& settings, FtpClient& ftp, ProtocolLog& log, EngineHost& host, const Clock& clock,
                 DateTimeFormat timeFormat = DateTimeFormat::FromLocale());

  // 0 when the change is done or needs nothing done (path outside the watched folder, deletion
  // declined); kLocalFileGone; otherwise the FTP operation's result.
  int TransferChange(const std::string& path, int mode, bool isBinary);

 private:
  void PlaySoundCue(const std::string& cueName);
  std::string TimeOfDay() const;

  const Settings& settings_;
  FtpClient& ftp_;
  ProtocolLog& log_;
  EngineHost& host_;
  const Clock& clock_;
  DateTimeFormat timeFormat_;
};

}  // namespace kestrava
