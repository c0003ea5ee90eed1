#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/baseline.h"
#include "engine/case_collisions.h"
#include "engine/engine_host.h"
#include "engine/file_list.h"
#include "engine/folder_tree.h"
#include "engine/folder_watcher.h"
#include "engine/retry_schedule.h"
#include "engine/scanner.h"
#include "engine/transfer.h"
#include "notify/protocol_log.h"
#include "settings/settings.h"

namespace kestrava {

// A poll that would delete more than half of the mirrored files is far more likely a local
// accident (folder renamed, drive not mounted, a script gone wrong) than the user's intent.
inline constexpr std::size_t kMassDeletionShareDenominator = 2;
// Below this many files a mistake is cheap to repair, and a question at every tidy-up of a small
// folder would only teach the user to answer "Ja" without reading.
inline constexpr std::size_t kMassDeletionMinimumFiles = 10;

// True when deleting `deletions` of the baseline's `baselineFiles` must be held for a decision.
bool IsMassDeletion(std::size_t deletions, std::size_t baselineFiles);

// One poll: scan the watched folder, upload what is new or changed (scan order), delete on the
// server what vanished (baseline order), then record what was done as the new baseline. Owns the
// baseline; used from the engine thread only.
//
// The baseline is what the server is known to hold. A transfer that failed leaves the file's
// previous state in it, so the change is found again and retried on a schedule (next poll, then
// after 2, 4, 8 … intervals, at most one hour apart). With a baseline file, the baseline is
// written after every poll that changed it (never after an idle one) and read back when
// monitoring is switched on with the same mirror settings, so changes made meanwhile are sent.
//
// Beyond the plain comparison it keeps the server safe from a local side it cannot see:
// - a watched folder that is missing, cannot be listed, was swapped during the scan, or lists no
//   file while the baseline holds files: nothing is transferred or committed; one log line when
//   this starts and one when the folder is back;
// - files below a folder that could not be listed, a folder link not followed, or a folder now
//   on another file system than the baseline recorded never count as vanished;
// - a vanished file whose remote path is, ignoring case, that of a file in the scan is not
//   deleted (a case-only rename would otherwise delete what was just uploaded);
// - a mass deletion is held until the host agrees (or the option allows it).
//
// With a folder watcher, a poll re-lists only the folders that changed since the last committed
// poll (the rest is taken from the tree as then listed), with the same outcome as a full scan;
// a poll with nothing changed and no retry due costs next to nothing. Full scans when the watcher
// cannot tell, when the local folder or the scan rules changed, when a folder turned up on another
// file system, and as a safety net every kSafetyNetFullScan.
class Poller {
 public:
  enum class Outcome {
    Committed,    // both passes done, the baseline records the outcome
    Unavailable,  // the local folder could not be seen; nothing done
    Aborted,      // an FTP error that is not ignored: what was done is recorded, monitoring must stop
    Stopped,      // the program is ending: what was done is recorded, nothing more to do
  };

  // Changes inotify does not report: writes through a memory mapping, a hard link to a file from
  // outside the tree, a file system mounted onto a subfolder. A full scan this often finds them
  // at a cost that stays small (a quarter second of CPU for 100,000 files every ten minutes).
  static constexpr std::chrono::minutes kSafetyNetFullScan{10};

  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  // watcher: none means a full scan at every poll.
  Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log, EngineHost& host,
         FolderWatcher* watcher = nullptr);

  // The settings file whose baseline file is used from the next switching on; empty: none
  // (the baseline lives in memory only).
  void SetSettingsFile(std::string settingsFile);
  // Files of the program itself (protocol log, settings file); never mirrored.
  void SetOwnFiles(std::vector<std::string> files);

  // Monitoring switched on: the stored baseline when it belongs to the current mirror settings,
  // otherwise the folder as it is now (then stored, and the log says why unless quiet: the
  // subfolder box retakes the snapshot on purpose). A scan cut short by `stopping` is thrown away.
  void TakeSnapshot(const std::atomic<bool>& stopping, bool quiet = false);

  Outcome PollFileSystem(const std::atomic<bool>& stopping);

  const FileList& Snapshot() const { return snapshot_; }
  const PendingTransfers& Pending() const { return pending_; }
  const std::string& BaselineFile() const { return baselineFile_; }

  // How the last poll learned the folder's state.
  struct ScanFacts {
    bool ran = false;        // false: nothing had changed, no folder was read
    bool full = false;       // every folder was read
    std::size_t listed = 0;  // folders read from the disk
  };
  const ScanFacts& LastScan() const { return lastScan_; }

  // Test seam: the clock that times the safety-net full scan.
  void SetSteadyNowForTest(SteadyNow now) { now_ = std::move(now); }

 private:
  struct PollPlan;

  // The rules every scan of this poll follows (the size hints and stop flag included).
  ScanOptions ScanRules(const std::atomic<bool>& stopping) const;
  ScanResult ScanLocalFolder(const std::atomic<bool>& stopping) const;
  // The watcher's way to this poll's scan; false when a scan would find nothing to do.
  bool WatchedScan(const std::atomic<bool>& stopping, ScanResult& scan);
  void FullTreeScan(const std::string& folder, const std::atomic<bool>& stopping);
  void AddChanges(FolderChanges&& changes);
  FolderOpened WatchEachFolder() const;
  // The files of tree_, in its order.
  const FileList& TreeFiles() const { return listingInSnapshot_ ? snapshot_ : listing_; }
  // Adopts this poll's tree; listing is its file list unless the new baseline starts with it.
  void CommitTree(FileList listing, bool listingInSnapshot);
  MirrorSettings CurrentMirrorSettings() const;
  bool RestoreBaseline(bool quiet);
  void StoreBaseline();
  bool ReportAvailability(const std::string& folder, const ScanResult& scan);
  void ReportUnlistedFolders(const ScanResult& scan);
  void ReportSkipped(const ScanResult& scan);
  std::vector<std::string> FoldersOnOtherDevice(const ScanResult& scan);
  std::vector<FolderDevice> NextFolders(const ScanResult& scan, const std::vector<std::string>& moved,
                                        const std::vector<std::string>& hidden) const;
  bool MassDeletionAgreed(std::size_t deletions, const std::string& folder, const std::atomic<bool>& stopping);
  bool IsOwnFile(std::string_view path) const;
  static bool BelowAny(std::string_view path, const std::vector<std::string>& folders);
  RemotePlacement CurrentPlacement() const;

  const Settings& settings_;
  ChangeTransfer& transfer_;
  ProtocolLog& log_;
  EngineHost& host_;
  FileList snapshot_;
  std::vector<FolderDevice> folders_;
  PendingTransfers pending_;
  std::string settingsFile_;
  std::string baselineFile_;  // of the current switching on; empty: none
  std::vector<std::string> ownFiles_;
  bool saveFailureReported_ = false;
  bool folderUnavailable_ = false;
  std::set<std::string> reportedUnlisted_;
  std::set<std::string> reportedSkipped_;
  std::set<std::string> reportedMoved_;

  FolderWatcher* watcher_;
  SteadyNow now_;
  // The tree as last listed and every change reported since; both advance only when a poll
  // records its outcome. Its file list is the start of the baseline when every file of the
  // listing was mirrored (kept once, as the snapshot), otherwise a list of its own.
  std::string armedRoot_;  // the local folder text the watches were set up for
  FolderTree tree_;
  FileList listing_;
  bool listingInSnapshot_ = false;
  FolderChanges changes_;
  TreeScan next_;  // this poll's tree, adopted on commit
  // The baseline differs from the tree's listing only by transfers waiting for their turn, so a
  // poll without changes has nothing to do until a retry is due.
  bool settled_ = false;
  // Folders found on another file system: listed again at every poll, since a drive mounted back
  // sends no event.
  std::vector<std::string> movedFolders_;
  std::chrono::steady_clock::time_point lastFullScan_{};
  ScanFacts lastScan_;
};

}  // namespace kestrava
