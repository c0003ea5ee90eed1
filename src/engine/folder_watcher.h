#pragma once
// Learning which folders of the watched tree changed, so that a poll re-lists only those.
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "notify/protocol_log.h"

namespace kestrava {

// What changed since the last Collect(). Folders end in the separator.
struct FolderChanges {
  // The events cannot tell what changed (not armed, queue overflow, the root itself moved or
  // vanished, or watching is not possible here): every folder must be listed.
  bool fullScan = false;
  // Folders whose listing may differ: an entry in them was created, deleted, written, had its
  // attributes changed or was moved in or out.
  std::unordered_set<std::string> dirty;
  // Folders that were themselves deleted or moved away: whatever stands at that path now is a
  // different folder, and nothing remembered below it holds.
  std::unordered_set<std::string> replaced;
};

// Watches the folders of one tree. Used from the engine thread, except the change callback.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;

  // A new watching session for this root (monitoring switched on, folder or depth changed):
  // forgets every watch and any earlier fallback, so its log line may appear again.
  virtual void Arm(const std::string& root) = 0;
  // Drops every watch before a full scan lists the tree again; the fallback state stays.
  virtual void Reset() = 0;
  // Watches a folder that was just opened (fd) and is about to be listed.
  virtual void Watch(const std::string& folder, int fd) = 0;
  // The folder left the tree: stop watching it, unless its watch now serves another path.
  virtual void Forget(const std::string& folder) = 0;
  // The changes since the last call. Once it asked for a full scan it keeps asking until Reset().
  virtual FolderChanges Collect() = 0;
  // Called (from another thread) whenever something that may matter changed; empty: none. Once
  // this returns, an earlier callback is not running and never runs again.
  virtual void SetChangeCallback(std::function<void()> callback) = 0;
};

// Never knows anything: every poll lists the whole tree. Used where the system offers no way to
// watch folders. The reason, when given, is logged once per watching session.
class FullScanWatcher final : public FolderWatcher {
 public:
  FullScanWatcher(ProtocolLog* log = nullptr, std::string reason = {}) : log_(log), reason_(std::move(reason)) {}
  void Arm(const std::string&) override;
  void Reset() override {}
  void Watch(const std::string&, int) override {}
  void Forget(const std::string&) override {}
  FolderChanges Collect() override {
    FolderChanges changes;
    changes.fullScan = true;
    return changes;
  }
  void SetChangeCallback(std::function<void()>) override {}

 private:
  ProtocolLog* log_;
  std::string reason_;
};

// The best watcher this system offers (inotify on Linux), logging its fallbacks to log.
std::unique_ptr<FolderWatcher> CreateFolderWatcher(ProtocolLog& log);

}  // namespace kestrava
