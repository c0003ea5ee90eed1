#pragma once
// The watched tree as last listed, so that a poll can re-list only the folders that changed and
// still give exactly the list a full scan would.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/file_list.h"
#include "engine/folder_watcher.h"
#include "engine/scanner.h"

namespace kestrava {

// Per folder: where its files stand in the file list it was built with (files of one folder are
// consecutive in scan order) and its subfolders in listing order.
class FolderTree {
 public:
  bool Empty() const { return nodes_.empty(); }
  const std::string& Root() const { return root_; }
  bool NoSubfolders() const { return rules_.noSubfolders; }
  // The rules it was listed with (without the size hints and the stop flag).
  const ScanOptions& Rules() const { return rules_; }
  std::size_t FolderCount() const { return nodes_.size(); }
  // Files covered by the tree: the first FileCount() entries of the list it was built with.
  std::size_t FileCount() const { return fileCount_; }
  // Some folder is listed again at every poll: it could not be listed completely, or it holds
  // symbolic links.
  bool HasRetries() const { return retries_ > 0; }
  // The root path still leads to the folder that was listed. No event tells when a link to the
  // watched folder is pointed elsewhere or a drive is mounted onto it; one stat per poll does.
  bool RootStillTheSame() const;

 private:
  friend class TreeScanner;
  struct Node {
    std::string path;
    std::size_t firstFile = 0;
    std::size_t fileCount = 0;
    std::vector<std::size_t> children;
    bool retry = false;
    bool viaLink = false;  // entered through a followed link
    FolderIdentity identity;
    std::vector<SkippedEntry> skipped;  // what its listing left out, to be reported as a full scan would
  };
  std::vector<Node> nodes_;
  std::string root_;
  ScanOptions rules_;
  std::size_t fileCount_ = 0;
  std::size_t retries_ = 0;
};

struct TreeScan {
  ScanResult scan;
  FolderTree tree;  // empty when the root could not be listed or the scan was cut short
  // Folders of the previous tree that are no longer part of this one.
  std::vector<std::string> dropped;
  std::size_t listedFolders = 0;  // folders read from the disk; the others came from the previous tree
  // A folder read again is on another file system than when it was listed before: something was
  // mounted or unmounted, which no event reports for the folders below.
  bool deviceChanged = false;
};

// Lists every folder below root, as ScanFolder does with these options, and records the tree.
// opened sees each folder before it is read.
TreeScan ScanTree(const std::string& root, const ScanOptions& options, const FolderOpened& opened);
TreeScan ScanTree(const std::string& root, bool noSubfolders, const FolderOpened& opened, std::size_t expectedFiles,
                  std::size_t expectedPathChars, const std::atomic<bool>* stop);

// The same result from a previous tree and its file list: lists again only the folders named dirty
// or replaced in changes, the folders that failed before, and every folder that is new (below a
// replaced folder everything counts as new); the rest is copied.
TreeScan RescanTree(const FolderTree& previous, const FileList& previousFiles, const FolderChanges& changes,
                    const FolderOpened& opened, const std::atomic<bool>* stop);

}  // namespace kestrava
