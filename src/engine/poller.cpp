#include "engine/poller.h"

#include <map>
#include <vector>

#include "engine/change_detection.h"
#include "engine/filters.h"

namespace kestrava {

Poller::Poller(const Settings& settings, ChangeTransfer& transfer, ProtocolLog& log)
    : settings_(settings), transfer_(transfer), log_(log) {}

ScanResult Poller::ScanLocalFolder(const std::atomic<bool>& stopping) const {
  // The last scan's size is a good guess for this one and saves regrowing the lists.
  return ScanFolder(settings_.Text(Field::LocalFolder), settings_.Checked(Check::NoSubDir), snapshot_.Size(),
                    snapshot_.PathChars(), &stopping);
}

void Poller::TakeSnapshot(const std::atomic<bool>& stopping) {
  ScanResult scan = ScanLocalFolder(stopping);
  if (scan.cancelled) return;
  snapshot_ = std::move(scan.files);
  folderUnavailable_ = false;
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

// The scan with each of `paths` as the snapshot knew it (or left out when it is new there).
FileList Poller::WithOldStateOf(const FileList& scan, const std::set<std::string>& paths) const {
  std::map<std::string_view, std::size_t> old;
  for (std::size_t j = 0; j < snapshot_.Size(); ++j) {
    if (paths.contains(std::string(snapshot_.Path(j)))) old.emplace(snapshot_.Path(j), j);
  }
  FileList result;
  result.Reserve(scan.Size(), scan.PathChars());
  for (std::size_t i = 0; i < scan.Size(); ++i) {
    const FileInfo file = scan.At(i);
    if (!paths.contains(std::string(file.path))) {
      result.Add(file);
    } else if (const auto found = old.find(file.path); found != old.end()) {
      result.Add(snapshot_.At(found->second));
    }
  }
  return result;
}

Poller::Outcome Poller::PollFileSystem(const std::atomic<bool>& stopping) {
  const std::string folder = settings_.Text(Field::LocalFolder);
  ScanResult scan = ScanLocalFolder(stopping);
  if (stopping || scan.cancelled) return Outcome::Stopped;
  if (!ReportAvailability(folder, scan)) return Outcome::Unavailable;
  ReportUnlistedFolders(scan);
  const FileList& current = scan.files;

  // The poll's transfers share one FTP login, logged out on every way out of here.
  struct Batch {
    explicit Batch(ChangeTransfer& transfer) : transfer(transfer) { transfer.BeginBatch(); }
    ~Batch() { transfer.EndBatch(); }
    ChangeTransfer& transfer;
  } batch(transfer_);
  std::set<std::string> sendAgain;  // changed while sent: keep the old state, so the next poll sends it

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
    if (result == kFtpSourceChanged) {
      sendAgain.insert(path);
      continue;
    }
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
  if (!sendAgain.empty()) scan.files = WithOldStateOf(scan.files, sendAgain);
  snapshot_ = std::move(scan.files);
  return Outcome::Committed;
}

}  // namespace kestrava
