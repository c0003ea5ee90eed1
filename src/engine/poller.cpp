#include "engine/poller.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/baseline_store.h"
#include "engine/change_detection.h"
#include "engine/filters.h"
#include "engine/path_index.h"
#include "settings/form_rules.h"
#include "util/encoding.h"
#include "util/paths.h"

namespace kestrava {

namespace {

const char* const kCrLf = "\r\n";
const char* const kNotCarriedOver = " – Änderungen vor dem Einschalten werden nicht übertragen.";

std::string SkipReason(SkippedEntry::Reason reason) {
  switch (reason) {
    case SkippedEntry::Reason::InvalidName:
      return "der Name ist kein gültiges UTF-8";
    case SkippedEntry::Reason::LinkOutside:
      return "symbolische Verknüpfung auf ein Ziel außerhalb des überwachten Verzeichnisses";
    case SkippedEntry::Reason::FolderLink:
      return "symbolische Verknüpfung auf ein Verzeichnis";
    case SkippedEntry::Reason::LinkLoop:
      return "symbolische Verknüpfung auf ein Verzeichnis, das schon durchsucht wird";
  }
  return {};
}

}  // namespace

bool IsMassDeletion(std::size_t deletions, std::size_t baselineFiles) {
  return deletions >= kMassDeletionMinimumFiles && deletions * kMassDeletionShareDenominator > baselineFiles;
}

Poller::Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log, EngineHost& host,
               FolderWatcher* watcher)
    : settings_(settings), transfer_(transfer), log_(log), host_(host), watcher_(watcher), now_([] {
        return std::chrono::steady_clock::now();
      }) {}

void Poller::SetSettingsFile(std::string settingsFile) { settingsFile_ = std::move(settingsFile); }

void Poller::SetOwnFiles(std::vector<std::string> files) { ownFiles_ = std::move(files); }

ScanOptions Poller::ScanRules(const std::atomic<bool>& stopping) const {
  ScanOptions options;
  options.noSubfolders = settings_.Checked(Check::NoSubDir);
  options.followAllLinks = settings_.AdvancedFlag("LinksFolgen");
  options.ownFiles = ownFiles_;
  if (!baselineFile_.empty()) options.ownFiles.push_back(baselineFile_);
  // The last scan's size is a good guess for this one and saves regrowing the lists.
  options.expectedFiles = snapshot_.Size();
  options.expectedPathChars = snapshot_.PathChars();
  options.stop = &stopping;
  return options;
}

ScanResult Poller::ScanLocalFolder(const std::atomic<bool>& stopping) const {
  return ScanFolder(settings_.Text(Field::LocalFolder), ScanRules(stopping));
}

MirrorSettings Poller::CurrentMirrorSettings() const {
  return {settings_.Text(Field::ServerName),  settings_.Text(Field::UserName),  settings_.Text(Field::RemoteDir),
          settings_.Text(Field::LocalFolder), settings_.Selected(Choice::Case), settings_.Checked(Check::NoSubDir)};
}

// True when the stored baseline was taken over; otherwise the log says why not.
bool Poller::RestoreBaseline(bool quiet) {
  Baseline stored;
  switch (LoadBaseline(baselineFile_, stored)) {
    case BaselineRead::Missing:
      if (!quiet) log_.WriteLog("Kein gespeicherter Stand für " + settingsFile_ + kNotCarriedOver);
      return false;
    case BaselineRead::Damaged:
      // Said even when quiet: the file is not what it should be.
      log_.WriteLog("Gespeicherter Stand " + baselineFile_ + " ist unlesbar oder beschädigt und wird nicht verwendet" +
                    kNotCarriedOver);
      return false;
    case BaselineRead::Loaded:
      break;
  }
  if (stored.settings != CurrentMirrorSettings()) {
    if (!quiet)
      log_.WriteLog("Gespeicherter Stand für " + settingsFile_ +
                    " gehört zu anderen Einstellungen (Server, Benutzer, Verzeichnisse, Groß-/Kleinschreibung oder "
                    "„Nur 1 Ebene“)" +
                    kNotCarriedOver);
    return false;
  }
  snapshot_ = std::move(stored.files);
  folders_ = std::move(stored.folders);
  pending_.Import(stored.pending);
  return true;
}

void Poller::StoreBaseline() {
  if (baselineFile_.empty()) return;
  Baseline baseline{CurrentMirrorSettings(), FileList(), folders_, pending_.Export()};
  baseline.files = snapshot_;
  if (SaveBaseline(baselineFile_, baseline)) {
    saveFailureReported_ = false;
  } else if (!saveFailureReported_) {
    saveFailureReported_ = true;
    log_.WriteLog("Der Stand konnte nicht gespeichert werden: " + baselineFile_ +
                  " – nach einem Neustart werden Änderungen aus der Zwischenzeit nicht übertragen.");
  }
}

void Poller::TakeSnapshot(const std::atomic<bool>& stopping, bool quiet) {
  folderUnavailable_ = false;
  settled_ = false;
  movedFolders_.clear();
  baselineFile_ = settingsFile_.empty() ? std::string() : BaselineFileFor(settingsFile_);
  const bool restored = !baselineFile_.empty() && RestoreBaseline(quiet);
  ScanResult scan;
  if (watcher_ == nullptr) {
    if (restored) return;
    scan = ScanLocalFolder(stopping);
  } else {
    // A new watching session: the folder or the scan rules may have changed. The tree is listed
    // (and watched) also when the stored baseline is taken: the first poll compares with it.
    armedRoot_ = settings_.Text(Field::LocalFolder);
    watcher_->Arm(armedRoot_);
    tree_ = {};
    changes_ = {};
    listing_ = {};
    listingInSnapshot_ = false;
    next_ = ScanTree(armedRoot_, ScanRules(stopping), WatchEachFolder());
    lastFullScan_ = now_();
    if (next_.scan.cancelled) {
      next_ = {};
      return;
    }
    if (restored) {
      CommitTree(std::move(next_.scan.files), false);
      return;
    }
    scan = std::move(next_.scan);
  }
  if (scan.cancelled) return;
  snapshot_ = std::move(scan.files);
  folders_ = std::move(scan.folders);
  pending_.Clear();
  StoreBaseline();
  if (watcher_ != nullptr) CommitTree({}, true);
  // A root that could not be listed is looked at again by the first poll anyway.
  settled_ = true;
}

FolderOpened Poller::WatchEachFolder() const {
  return [this](const std::string& folder, int fd) { watcher_->Watch(folder, fd); };
}

void Poller::AddChanges(FolderChanges&& changes) {
  changes_.fullScan = changes_.fullScan || changes.fullScan;
  changes_.dirty.merge(changes.dirty);
  changes_.replaced.merge(changes.replaced);
}

void Poller::FullTreeScan(const std::string& folder, const std::atomic<bool>& stopping) {
  if (folder != armedRoot_) {
    armedRoot_ = folder;
    watcher_->Arm(folder);
  } else {
    watcher_->Reset();
  }
  // Until a full scan commits, the snapshot has no tree that events could be applied to.
  tree_ = {};
  changes_ = {};
  listing_ = {};
  listingInSnapshot_ = false;
  next_ = ScanTree(folder, ScanRules(stopping), WatchEachFolder());
  lastFullScan_ = now_();
}

bool Poller::WatchedScan(const std::atomic<bool>& stopping, ScanResult& scan) {
  AddChanges(watcher_->Collect());
  for (const std::string& folder : movedFolders_) changes_.replaced.insert(folder);
  const std::string folder = settings_.Text(Field::LocalFolder);
  const ScanOptions rules = ScanRules(stopping);
  bool full = changes_.fullScan || tree_.Empty() || folder != armedRoot_ || !(tree_.Rules() == rules) ||
              now_() - lastFullScan_ >= kSafetyNetFullScan || !tree_.RootStillTheSame();
  lastScan_ = {};
  if (!full && changes_.dirty.empty() && changes_.replaced.empty() && !tree_.HasRetries() && !folderUnavailable_ &&
      settled_ && !pending_.AnyDue()) {
    // Nothing reported since the last commit, no folder to retry, no outage to look at again,
    // and the baseline differs from the tree's listing only by retries not yet due: a scan would
    // find nothing to do. The poll still counts towards the retries' turns.
    pending_.SkipPoll();
    return false;
  }
  if (full) {
    FullTreeScan(folder, stopping);
  } else {
    next_ = RescanTree(tree_, TreeFiles(), changes_, WatchEachFolder(), &stopping);
    if (next_.deviceChanged && !next_.scan.cancelled) {
      // Something was mounted or unmounted: the folders below it may have changed unseen.
      full = true;
      FullTreeScan(folder, stopping);
    }
  }
  lastScan_ = {true, full, next_.listedFolders};
  scan = std::move(next_.scan);
  return true;
}

void Poller::CommitTree(FileList listing, bool listingInSnapshot) {
  tree_ = std::move(next_.tree);
  for (const std::string& folder : next_.dropped) watcher_->Forget(folder);
  next_ = {};
  changes_ = {};
  listingInSnapshot_ = listingInSnapshot && !tree_.Empty();
  listing_ = listingInSnapshot_ ? FileList() : std::move(listing);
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

bool Poller::IsOwnFile(std::string_view path) const {
  for (const std::string& own : ownFiles_) {
    if (path == own) return true;
  }
  return path == baselineFile_;
}

// True when the folder can be used for this poll. An empty listing against a baseline with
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

// Each skipped entry is named once, when first seen; one that comes back after it was gone for a
// poll is named again.
void Poller::ReportSkipped(const ScanResult& scan) {
  std::set<std::string> now;
  for (const SkippedEntry& entry : scan.skipped) {
    if (!reportedSkipped_.contains(entry.path)) {
      // A name that is not UTF-8 is shown as the Windows code page would, so the log stays readable.
      log_.WriteLog("Nicht übertragen: " + ToUtf8Lenient(entry.path) + " – " + SkipReason(entry.reason) + ".");
    }
    now.insert(entry.path);
  }
  reportedSkipped_ = std::move(now);
}

// Folders now on another file system than the baseline recorded: a drive unmounted from its
// mount point, or a folder replaced by one elsewhere. What the baseline knows below them is not
// there to compare with.
std::vector<std::string> Poller::FoldersOnOtherDevice(const ScanResult& scan) {
  std::unordered_map<std::string_view, std::uint64_t> recorded;
  recorded.reserve(folders_.size());
  for (const FolderDevice& folder : folders_) recorded.emplace(folder.path, folder.device);
  std::vector<std::string> candidates;
  for (const FolderDevice& folder : scan.folders) {
    const auto found = recorded.find(folder.path);
    if (found != recorded.end() && found->second != folder.device) candidates.push_back(folder.path);
  }
  // A folder where most of the files the baseline knows below it are still there as mirrored is
  // the same folder on a device numbered anew (a remount, a restart): its new device is taken.
  // An unmounted mount point shows none of them, even once new files were put there.
  std::unordered_set<std::string_view> sameContent;
  if (!candidates.empty()) {
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> counts;  // known, still there
    for (const std::string& folder : candidates) counts.emplace(folder, std::pair<std::size_t, std::size_t>{0, 0});
    // Calls count(folder) for every candidate above path.
    auto ForEachCandidateAbove = [&](std::string_view path, auto&& count) {
      for (std::size_t end = path.rfind('/'); end != std::string_view::npos && end > 0;
           end = path.rfind('/', end - 1)) {
        if (const auto found = counts.find(path.substr(0, end + 1)); found != counts.end()) count(found->second);
      }
    };
    for (std::size_t j = 0; j < snapshot_.Size(); ++j) {
      ForEachCandidateAbove(snapshot_.Path(j), [](auto& count) { ++count.first; });
    }
    const PathIndex index(snapshot_);
    for (std::size_t i = 0; i < scan.files.Size(); ++i) {
      const FileInfo file = scan.files.At(i);
      bool below = false;
      ForEachCandidateAbove(file.path, [&](auto&) { below = true; });
      if (!below) continue;
      bool unchanged = false;
      index.ForEachMatch(file.path, [&](std::size_t j) {
        const FileInfo known = snapshot_.At(j);
        if (known.mtimeNs == file.mtimeNs && known.size == file.size) unchanged = true;
      });
      if (unchanged) ForEachCandidateAbove(file.path, [](auto& count) { ++count.second; });
    }
    for (const auto& [folder, count] : counts) {
      if (count.second * 2 > count.first || count.first == 0) sameContent.insert(folder);
    }
  }
  std::vector<std::string> moved;
  std::vector<std::string> renumbered;
  for (const std::string& folder : candidates) {
    if (!sameContent.contains(folder)) {
      moved.push_back(folder);
    } else if (!BelowAny(folder, renumbered)) {
      renumbered.push_back(folder);
      log_.WriteLog("Verzeichnis liegt auf einem anderen Datenträger als bisher, mit denselben Dateien: " + folder +
                    " – wird weiter abgeglichen.");
    }
  }
  // Only the topmost of them is named: everything below it moved along.
  std::set<std::string> now;
  for (const std::string& folder : moved) {
    if (!BelowAny(folder, std::vector<std::string>(now.begin(), now.end()))) now.insert(folder);
  }
  for (const std::string& folder : now) {
    if (!reportedMoved_.contains(folder)) {
      log_.WriteLog("Verzeichnis liegt auf einem anderen Datenträger als bisher: " + folder +
                    " – Dateien darin werden auf dem Server nicht gelöscht.");
    }
  }
  for (const std::string& folder : reportedMoved_) {
    if (!now.contains(folder)) log_.WriteLog("Verzeichnis wieder auf dem bisherigen Datenträger: " + folder + ".");
  }
  reportedMoved_ = std::move(now);
  return moved;
}

// The folders of the scan with their devices, except that a folder on another device keeps the
// recorded one (so it stays held until its device is back), and folders hidden in this poll keep
// their records.
std::vector<FolderDevice> Poller::NextFolders(const ScanResult& scan, const std::vector<std::string>& moved,
                                              const std::vector<std::string>& hidden) const {
  std::unordered_map<std::string_view, std::uint64_t> recorded;
  recorded.reserve(folders_.size());
  for (const FolderDevice& folder : folders_) recorded.emplace(folder.path, folder.device);
  const std::unordered_set<std::string_view> movedSet(moved.begin(), moved.end());
  std::unordered_set<std::string_view> listed;
  listed.reserve(scan.folders.size());
  std::vector<FolderDevice> next;
  next.reserve(scan.folders.size());
  for (const FolderDevice& folder : scan.folders) {
    listed.insert(folder.path);
    next.push_back(movedSet.contains(folder.path) ? FolderDevice{folder.path, recorded.at(folder.path)} : folder);
  }
  for (const FolderDevice& folder : folders_) {
    if (!listed.contains(folder.path) && BelowAny(folder.path, hidden)) next.push_back(folder);
  }
  return next;
}

bool Poller::MassDeletionAgreed(std::size_t deletions, const std::string& folder, const std::atomic<bool>& stopping) {
  const std::string count = std::to_string(deletions) + " von " + std::to_string(snapshot_.Size());
  if (settings_.AdvancedFlag("Massenloeschung")) return true;
  const bool agreed = host_.ConfirmMassDelete(
      "Bei dieser Abfrage würden " + count + " Dateien auf dem Server gelöscht, weil sie im lokalen Verzeichnis " +
      folder + " fehlen." + kCrLf + kCrLf + "Sollen diese Dateien wirklich auf dem Server gelöscht werden?");
  if (stopping) return false;
  if (agreed) {
    log_.WriteLog("Massenlöschung bestätigt: " + count + " Dateien fehlen in " + folder + ".");
  } else {
    log_.WriteLog("Massenlöschung zurückgehalten: " + count + " Dateien fehlen in " + folder +
                  " – sie bleiben auf dem Server und werden nicht mehr abgeglichen.");
  }
  return agreed;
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
  ReportSkipped(scan);
  const std::vector<std::string> moved = FoldersOnOtherDevice(scan);
  // Below these folders nothing counts as vanished in this poll.
  std::vector<std::string> hidden = scan.unlistedFolders;
  hidden.insert(hidden.end(), scan.skippedFolders.begin(), scan.skippedFolders.end());
  hidden.insert(hidden.end(), moved.begin(), moved.end());

  const FileList& current = scan.files;
  const std::vector<PendingTransfer> pendingBefore = pending_.Export();
  const int interval = IntervalSecondsAt(settings_.Selected(Choice::Interval));
  const bool ignoreErrors = settings_.Checked(Check::IgnoreErrors);
  // What the new baseline holds: the scan's state of a file, or the old baseline's.
  std::vector<char> takeCurrent(current.Size(), 0);
  std::vector<char> keepOld(snapshot_.Size(), 0);
  bool changed = false;
  std::size_t unchangedFound = 0;
  Outcome halt = Outcome::Committed;  // Aborted or Stopped once no transfer may run any more
  // The poll's transfers share one FTP login, logged out on every way out of here.
  struct Batch {
    explicit Batch(ChangeTransfer& transfer) : transfer(transfer) { transfer.BeginBatch(); }
    ~Batch() { transfer.EndBatch(); }
    ChangeTransfer& transfer;
  } batch(transfer_);

  // After a transfer: whether it counts as done, and whether the poll must end its transfers.
  auto Settle = [&](int result, const std::string& path, bool deletion, std::int64_t mtimeNs,
                    std::int64_t size) -> bool {
    if (result == 0) {
      pending_.Remove(path);
      return true;
    }
    if (result == kLocalFileGone) {
      pending_.Remove(path);
    } else if (result == kFtpSourceChanged || stopping) {
      pending_.Retry(path, deletion, mtimeNs, size);
    } else {
      pending_.Failed(path, deletion, mtimeNs, size, interval);
      if (!ignoreErrors) halt = Outcome::Aborted;
    }
    return false;
  };

  // First pass: new and changed files, in scan order.
  SnapshotComparison comparison(snapshot_);
  for (std::size_t i = 0; i < current.Size(); ++i) {
    const FileInfo file = current.At(i);
    const SnapshotComparison::Found found = comparison.Match(file);
    if (found.unchanged) {
      takeCurrent[i] = 1;
      ++unchangedFound;
      // A file back as the server has it owes nothing (a pending deletion of it is void).
      if (pending_.Size() != 0) pending_.Remove(file.path);
      continue;
    }
    auto KeepPrevious = [&] {
      if (found.snapshotIndex != SnapshotComparison::kNone) keepOld[found.snapshotIndex] = 1;
    };
    const std::string path(file.path);
    if (IsOwnFile(path)) continue;
    bool isBinary = false;
    if (!IsTransferType(path, settings_.Text(Field::TextTypes), settings_.Text(Field::BinaryTypes), isBinary) ||
        !PassesIgnoreFilter(path, folder, settings_.Text(Field::IgnorePatterns))) {
      takeCurrent[i] = 1;
      changed = true;
      pending_.Remove(path);
      continue;
    }
    if (halt != Outcome::Committed || !pending_.Due(path, file.mtimeNs, file.size)) {
      KeepPrevious();
      continue;
    }
    const int result = transfer_.TransferChange(path, kUpload, isBinary);
    if (Settle(result, path, false, file.mtimeNs, file.size)) {
      takeCurrent[i] = 1;
      changed = true;
    } else {
      KeepPrevious();
    }
    if (stopping) halt = Outcome::Stopped;
  }

  // Second pass: vanished files, in baseline order. Those to delete are gathered first, so that
  // a mass deletion is held before any of them is deleted.
  CaseCollisions collisions(current);
  std::vector<std::pair<std::size_t, bool>> deletions;  // baseline index, binary
  for (std::size_t j = 0; j < snapshot_.Size(); ++j) {
    if (!comparison.Vanished(j)) continue;
    const std::string path(snapshot_.Path(j));
    if (BelowAny(path, hidden)) {
      keepOld[j] = 1;
      continue;
    }
    if (IsOwnFile(path)) continue;
    bool isBinary = false;
    if (!IsTransferType(path, settings_.Text(Field::TextTypes), settings_.Text(Field::BinaryTypes), isBinary) ||
        !PassesIgnoreFilter(path, folder, settings_.Text(Field::IgnorePatterns))) {
      pending_.Remove(path);
      continue;
    }
    if (const auto twin = collisions.Find(path, CurrentPlacement())) {
      log_.WriteLog("Nicht gelöscht: " + path + " – " + std::string(*twin) +
                    " hat auf dem Server denselben Namen (Groß-/Kleinschreibung nicht unterschieden).");
      pending_.Remove(path);
      continue;
    }
    deletions.emplace_back(j, isBinary);
  }
  if (halt == Outcome::Committed && IsMassDeletion(deletions.size(), snapshot_.Size()) &&
      !MassDeletionAgreed(deletions.size(), folder, stopping)) {
    if (stopping) {
      // The question ended with the program: no answer, so all of them stay for the next time.
      for (const auto& [j, isBinary] : deletions) keepOld[j] = 1;
    } else {
      // Left on the server and out of the baseline: if the files come back they are uploaded again.
      for (const auto& [j, isBinary] : deletions) pending_.Remove(snapshot_.Path(j));
    }
    deletions.clear();
  }
  for (const auto& [j, isBinary] : deletions) {
    const std::string path(snapshot_.Path(j));
    if (stopping) halt = Outcome::Stopped;
    if (halt != Outcome::Committed || !pending_.DueDeletion(path)) {
      keepOld[j] = 1;
      continue;
    }
    const int result = transfer_.TransferChange(path, kDelete, isBinary);
    // A question declined because the program ends is no answer: the deletion stays owed.
    if (!Settle(result == kFtpSourceChanged ? -1 : result, path, true, 0, 0) || stopping) keepOld[j] = 1;
  }
  if (stopping && halt == Outcome::Committed) halt = Outcome::Stopped;

  // Commit what was done; a baseline entry neither kept nor found unchanged has gone or changed.
  FileList next;
  next.Reserve(current.Size(), current.PathChars());
  for (std::size_t i = 0; i < current.Size(); ++i) {
    if (takeCurrent[i]) next.Add(current.At(i));
  }
  std::size_t carried = 0;
  for (std::size_t j = 0; j < snapshot_.Size(); ++j) {
    if (keepOld[j]) {
      next.Add(snapshot_.At(j));
      ++carried;
    }
  }
  // An entry of the old baseline neither found unchanged nor kept has been dropped.
  if (unchangedFound + carried != snapshot_.Size()) changed = true;
  std::vector<FolderDevice> nextFolders = NextFolders(scan, moved, hidden);
  if (nextFolders != folders_) changed = true;
  if (pending_.Export() != pendingBefore) changed = true;

  // Whether the next poll has anything to do without a change: only when some difference
  // between the listing and the new baseline is not a transfer waiting for its turn.
  bool settled = halt == Outcome::Committed && moved.empty();
  bool allTaken = true;
  for (std::size_t i = 0; i < current.Size(); ++i) {
    if (takeCurrent[i]) continue;
    allTaken = false;
    if (settled && !pending_.Contains(current.Path(i))) settled = false;
  }
  for (std::size_t j = 0; j < snapshot_.Size() && settled; ++j) {
    if (keepOld[j] && !pending_.Contains(snapshot_.Path(j)) && !BelowAny(snapshot_.Path(j), hidden)) settled = false;
  }

  snapshot_ = std::move(next);
  folders_ = std::move(nextFolders);
  if (changed) StoreBaseline();
  if (watcher_ != nullptr) {
    CommitTree(std::move(scan.files), allTaken);
    settled_ = settled;
    movedFolders_ = moved;
  }
  return halt;
}

}  // namespace kestrava
