#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "engine/case_collisions.h"
#include "engine/file_list.h"
#include "engine/folder_tree.h"
#include "engine/folder_watcher.h"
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
//
// With a folder watcher, a poll re-lists only the folders that changed since the last committed
// poll (the rest is taken from the tree as then listed), with the same outcome as a full scan;
// a poll with nothing changed costs next to nothing. Full scans when the watcher cannot tell, when
// the local folder or the depth changed, and as a safety net every kSafetyNetFullScan.
class Poller {
 public:
  enum class Outcome {
    Committed,    // both passes done, the scan is the new snapshot
    Unavailable,  // the local folder could not be seen; nothing done
    Aborted,      // an FTP error that is not ignored: snapshot unchanged, monitoring must stop
    Stopped,      // the program is ending: snapshot unchanged, nothing more to do
  };

  // Changes inotify does not report: writes through a memory mapping, a hard link to a file from
  // outside the tree, a file system mounted onto a subfolder. A full scan this often finds them
  // at a cost that stays small (a quarter second of CPU for 100,000 files every ten minutes).
  static constexpr std::chrono::minutes kSafetyNetFullScan{10};

  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  // watcher: none means a full scan at every poll.
  Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log, FolderWatcher* watcher = nullptr);

  // The switch-on snapshot: the folder as it is now, with the current subfolder setting.
  // A snapshot cut short by `stopping` is thrown away.
  void TakeSnapshot(const std::atomic<bool>& stopping);

  Outcome PollFileSystem(const std::atomic<bool>& stopping);

  const FileList& Snapshot() const { return snapshot_; }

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
  ScanResult ScanLocalFolder(const std::atomic<bool>& stopping) const;
  // The watcher's way to this poll's scan; false when nothing changed since the last commit.
  bool WatchedScan(const std::atomic<bool>& stopping, ScanResult& scan);
  void AddChanges(FolderChanges&& changes);
  FolderOpened WatchEachFolder() const;
  void CommitTree();
  bool ReportAvailability(const std::string& folder, const ScanResult& scan);
  void ReportUnlistedFolders(const ScanResult& scan);
  static bool BelowAny(std::string_view path, const std::vector<std::string>& folders);
  RemotePlacement CurrentPlacement() const;

  const Settings& settings_;
  ChangeTransfer& transfer_;
  ProtocolLog& log_;
  FileList snapshot_;
  bool folderUnavailable_ = false;
  std::set<std::string> reportedUnlisted_;

  FolderWatcher* watcher_;
  SteadyNow now_;
  // The tree behind the snapshot (its first tree_.FileCount() entries) and every change reported
  // since it was listed; both advance only when a poll commits.
  std::string armedRoot_;  // the local folder text the watches were set up for
  FolderTree tree_;
  FolderChanges pending_;
  TreeScan next_;  // this poll's tree, adopted on commit
  std::chrono::steady_clock::time_point lastFullScan_{};
  ScanFacts lastScan_;
};

}  // namespace kestrava
