#pragma once
#include <atomic>
#include <set>
#include <string>

#include "engine/case_collisions.h"
#include "engine/file_list.h"
#include "engine/scanner.h"
#include "engine/transfer.h"
#include "notify/protocol_log.h"
#include "settings/settings.h"

namespace kestrava {

// One poll: scan the watched folder, upload what is new or changed (scan order), delete on the
// server what vanished (snapshot order), then make the scan the snapshot. Owns the snapshot;
// used from the engine thread only.
//
// Beyond the plain comparison it keeps the server safe from a local side it cannot see:
// - a watched folder that is missing, cannot be listed, or lists no file while the snapshot
//   holds files: nothing is transferred or committed; one log line when this starts and one
//   when the folder is back;
// - files below a folder that could not be listed never count as vanished, and stay in the
//   snapshot until the folder can be read again;
// - a vanished file whose remote path is, ignoring case, that of a file in the scan is not
//   deleted (a case-only rename would otherwise delete what was just uploaded).
class Poller {
 public:
  enum class Outcome {
    Committed,    // both passes done, the scan is the new snapshot
    Unavailable,  // the local folder could not be seen; nothing done
    Aborted,      // an FTP error that is not ignored: snapshot unchanged, monitoring must stop
    Stopped,      // the program is ending: snapshot unchanged, nothing more to do
  };

  Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log);

  // The switch-on snapshot: the folder as it is now, with the current subfolder setting.
  // A snapshot cut short by `stopping` is thrown away.
  void TakeSnapshot(const std::atomic<bool>& stopping);

  Outcome PollFileSystem(const std::atomic<bool>& stopping);

  const FileList& Snapshot() const { return snapshot_; }

 private:
  ScanResult ScanLocalFolder(const std::atomic<bool>& stopping) const;
  bool ReportAvailability(const std::string& folder, const ScanResult& scan);
  void ReportUnlistedFolders(const ScanResult& scan);
  static bool BelowAny(std::string_view path, const std::vector<std::string>& folders);
  RemotePlacement CurrentPlacement() const;
  FileList WithOldStateOf(const FileList& scan, const std::set<std::string>& paths) const;

  const Settings& settings_;
  ChangeTransfer& transfer_;
  ProtocolLog& log_;
  FileList snapshot_;
  bool folderUnavailable_ = false;
  std::set<std::string> reportedUnlisted_;
};

}  // namespace kestrava
