#pragma once
#include <vector>

#include "engine/file_list.h"
#include "engine/path_index.h"

namespace kestrava {

// Compares a new scan with the snapshot through a hash index, in time linear in the number of
// files, with the same answers as searching the other list from its start for every entry.
// A file is unchanged when the snapshot holds its path (letter case significant) with the same
// modification time (full resolution) and the same size; it has vanished when no file of the
// scan has its path.
class SnapshotComparison {
 public:
  explicit SnapshotComparison(const FileList& snapshot) : snapshot_(snapshot), index_(snapshot) {
    present_.assign(snapshot.Size(), false);
  }

  // First pass, for every file of the scan in scan order. Also notes which snapshot entries
  // are still present, whatever their time.
  bool Unchanged(const FileInfo& file) { return Match(file).unchanged; }

  struct Found {
    bool unchanged = false;
    std::size_t snapshotIndex = kNone;  // the snapshot's entry for the path, if any
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // As Unchanged(), also naming the snapshot's entry (the matching one when there are several).
  Found Match(const FileInfo& file) {
    Found found;
    index_.ForEachMatch(file.path, [&](std::size_t j) {
      present_[j] = true;
      const FileInfo known = snapshot_.At(j);
      if (known.mtimeNs == file.mtimeNs && known.size == file.size) {
        found.unchanged = true;
        found.snapshotIndex = j;
      } else if (found.snapshotIndex == kNone) {
        found.snapshotIndex = j;
      }
    });
    return found;
  }

  // Second pass, once every file of the scan has been through Unchanged().
  bool Vanished(std::size_t snapshotIndex) const { return !present_[snapshotIndex]; }

 private:
  const FileList& snapshot_;
  PathIndex index_;
  std::vector<bool> present_;
};

}  // namespace kestrava
