#include "engine/poller.h"

#include <vector>

#include "engine/change_detection.h"
#include "engine/filters.h"
#include "util/paths.h"

namespace kestrava {

Poller::Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log, FolderWatcher* watcher)
    : settings_(settings), transfer_(transfer), log_(log), watcher_(watcher), now_([] {
        return std::chrono::steady_clock::now();
      }) {}

ScanResult Poller::ScanLocalFolder(const std::atomic<bool>& stopping) const {
  // The last scan's size is a good guess for this one and saves regrowing the lists.
  return ScanFolder(settings_.Text(Field::LocalFolder), settings_.Checked(Check::NoSubDir), snapshot_.Size(),
                    snapshot_.PathChars(), &stopping);
}

void Poller::TakeSnapshot(const std::atomic<bool>& stopping) {
  ScanResult scan;
  if (watcher_ == nullptr) {
    scan = ScanLocalFolder(stopping);
  } else {
    // A new watching session: the folder or the depth may have changed.
    armedRoot_ = settings_.Text(Field::LocalFolder);
    watcher_->Arm(armedRoot_);
    tree_ = {};
    pending_ = {};
    next_ = ScanTree(armedRoot_, settings_.Checked(Check::NoSubDir), WatchEachFolder(), snapshot_.Size(),
                     snapshot_.PathChars(), &stopping);
    lastFullScan_ = now_();
    scan = std::move(next_.scan);
  }
  if (scan.cancelled) return;
  snapshot_ = std::move(scan.files);
  folderUnavailable_ = false;
  if (watcher_ != nullptr) CommitTree();
}

FolderOpened Poller::WatchEachFolder() const {
  return [this](const std::string& folder, int fd) { watcher_->Watch(folder, fd); };
}

void Poller::AddChanges(FolderChanges&& changes) {
  pending_.fullScan = pending_.fullScan || changes.fullScan;
  pending_.dirty.merge(changes.dirty);
  pending_.replaced.merge(changes.replaced);
}

bool Poller::WatchedScan(const std::atomic<bool>& stopping, ScanResult& scan) {
  AddChanges(watcher_->Collect());
  const std::string folder = settings_.Text(Field::LocalFolder);
  const bool noSubfolders = settings_.Checked(Check::NoSubDir);
  const bool full = pending_.fullScan || tree_.Empty() || folder != armedRoot_ ||
                    tree_.NoSubfolders() != noSubfolders || now_() - lastFullScan_ >= kSafetyNetFullScan ||
                    !tree_.RootStillTheSame();
  lastScan_ = {};
  if (!full && pending_.dirty.empty() && pending_.replaced.empty() && !tree_.HasRetries() && !folderUnavailable_ &&
      snapshot_.Size() == tree_.FileCount()) {
    // Nothing reported since the last commit, no folder to retry, no outage to look at again, and
    // the snapshot is exactly the tree's list: a scan would give the snapshot itself.
    return false;
  }
  if (full) {
    if (folder != armedRoot_) {
      armedRoot_ = folder;
      watcher_->Arm(folder);
    } else {
      watcher_->Reset();
    }
    // Until a full scan commits, the snapshot has no tree that events could be applied to.
    tree_ = {};
    pending_ = {};
    next_ = ScanTree(folder, noSubfolders, WatchEachFolder(), snapshot_.Size(), snapshot_.PathChars(), &stopping);
    lastFullScan_ = now_();
  } else {
    next_ = RescanTree(tree_, snapshot_, pending_, WatchEachFolder(), &stopping);
  }
  lastScan_ = {true, full, next_.listedFolders};
  scan = std::move(next_.scan);
  return true;
}

void Poller::CommitTree() {
  tree_ = std::move(next_.tree);
  for (const std::string& folder : next_.dropped) watcher_->Forget(folder);
  next_ = {};
  pending_ = {};
}

RemotePlacement Poller::CurrentPlacement() const {
  return {settings_.Text(Field::LocalFolder), settings_.Text(Field::RemoteDir), settings_.Selected(Choice::Case)};
}

bool Poller::BelowAny(std::string_view path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (path.starts_with(folder)) return true;
  }
  return false;
}

// True when the folder can be used for this poll. An empty listing against a snapshot with
// files looks exactly like an unmounted drive or a renamed folder, so it is treated as one.
bool Poller::ReportAvailability(const std::string& folder, const ScanResult& scan) {
  const bool unavailable = scan.rootUnavailable || (scan.files.Empty() && !snapshot_.Empty());
  if (unavailable && !folderUnavailable_) {
    log_.WriteLog("Lokales Verzeichnis nicht lesbar oder leer: " + folder +
                  " – keine Übertragung, nächster Versuch beim nächsten Intervall.");
  } else if (!unavailable && folderUnavailable_) {
    log_.WriteLog("Lokales Verzeichnis wieder verfügbar: " + folder + ".");
  }
  folderUnavailable_ = unavailable;
  return !unavailable;
}

void Poller::ReportUnlistedFolders(const ScanResult& scan) {
  std::set<std::string> now(scan.unlistedFolders.begin(), scan.unlistedFolders.end());
  for (const std::string& folder : now) {
    if (!reportedUnlisted_.contains(folder)) {
      log_.WriteLog("Verzeichnis nicht vollständig lesbar: " + folder +
                    " – Dateien darin werden auf dem Server nicht gelöscht.");
    }
  }
  for (const std::string& folder : reportedUnlisted_) {
    if (!now.contains(folder)) log_.WriteLog("Verzeichnis wieder lesbar: " + folder + ".");
  }
  reportedUnlisted_ = std::move(now);
}

Poller::Outcome Poller::PollFileSystem(const std::atomic<bool>& stopping) {
  const std::string folder = settings_.Text(Field::LocalFolder);
  ScanResult scan;
  if (watcher_ == nullptr) {
    scan = ScanLocalFolder(stopping);
    lastScan_ = {true, true, 0};
  } else if (!WatchedScan(stopping, scan)) {
    return Outcome::Committed;
  }
  if (stopping || scan.cancelled) return Outcome::Stopped;
  if (!ReportAvailability(folder, scan)) return Outcome::Unavailable;
  ReportUnlistedFolders(scan);
  const FileList& current = scan.files;

  // First pass: new and changed files, in scan order.
  SnapshotComparison comparison(snapshot_);
  for (std::size_t i = 0; i < current.Size(); ++i) {
    const FileInfo file = current.At(i);
    if (comparison.Unchanged(file)) continue;
    const std::string path(file.path);
    bool isBinary = false;
    if (!IsTransferType(path, settings_.Text(Field::TextTypes), settings_.Text(Field::BinaryTypes), isBinary)) continue;
    if (!PassesIgnoreFilter(path, settings_.Text(Field::IgnorePatterns))) continue;
    const int result = transfer_.TransferChange(path, kUpload, isBinary);
    if (stopping) return Outcome::Stopped;
    if (result != 0 && !settings_.Checked(Check::IgnoreErrors)) return Outcome::Aborted;
  }

  // Second pass: vanished files, in snapshot order.
  CaseCollisions collisions(current);
  std::vector<std::size_t> keptUnseen;  // below an unlisted folder: carried into the new snapshot
  for (std::size_t j = 0; j < snapshot_.Size(); ++j) {
    if (!comparison.Vanished(j)) continue;
    if (stopping) return Outcome::Stopped;
    const std::string path(snapshot_.Path(j));
    if (BelowAny(path, scan.unlistedFolders)) {
      keptUnseen.push_back(j);
      continue;
    }
    bool isBinary = false;
    if (!IsTransferType(path, settings_.Text(Field::TextTypes), settings_.Text(Field::BinaryTypes), isBinary)) continue;
    if (!PassesIgnoreFilter(path, settings_.Text(Field::IgnorePatterns))) continue;
    if (const auto twin = collisions.Find(path, CurrentPlacement())) {
      log_.WriteLog("Nicht gelöscht: " + path + " – " + std::string(*twin) +
                    " hat auf dem Server denselben Namen (Groß-/Kleinschreibung nicht unterschieden).");
      continue;
    }
    const int result = transfer_.TransferChange(path, kDelete, isBinary);
    if (stopping) return Outcome::Stopped;
    if (result != 0 && !settings_.Checked(Check::IgnoreErrors)) return Outcome::Aborted;
  }

  // Commit.
  for (const std::size_t j : keptUnseen) scan.files.Add(snapshot_.At(j));
  snapshot_ = std::move(scan.files);
  if (watcher_ != nullptr) CommitTree();
  return Outcome::Committed;
}

}  // namespace kestrava
