#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_list.h"

namespace kestrava {

struct ScanResult {
  FileList files;
  // The watched folder itself is missing, not a folder, or could not be listed.
  bool rootUnavailable = false;
  // Folders (ending in the separator) whose listing failed or was incomplete: a folder that could
  // not be opened or read, or an entry in it whose metadata could not be read for a reason other
  // than "gone". Nothing known below them may count as vanished.
  std::vector<std::string> unlistedFolders;
  // Symbolic links met: what they lead to can change (a file written, a folder made a file, a
  // target created) without any change in the folder that holds them.
  std::size_t links = 0;
  // The scan was cut short by `stop`; the lists are incomplete and must not be used.
  bool cancelled = false;
};

// Lists the files below folder: each folder is read once, each entry's metadata once. The files
// of a folder come in listing order before those of its subfolders; subfolders are visited in
// the reverse of their listing order, each with its whole subtree (depth first). Left out:
// names beginning with "." (and what lies below such folders), names that are not valid UTF-8,
// anything but regular files (a symlink to a file counts as that file), and entries that vanish
// while being read. Symlinked folders are never entered, so links cannot make the scan loop.
// noSubfolders: only the top level. expectedFiles: a size hint (the previous scan's).
// stop: checked before each folder, so ending the program need not wait for a huge tree.
ScanResult ScanFolder(const std::string& folder, bool noSubfolders, std::size_t expectedFiles = 0,
                      std::size_t expectedPathChars = 0, const std::atomic<bool>* stop = nullptr);

// Called with each folder right after it was opened and before it is read (fd open on it): a
// watch armed there misses no change that the listing does not show.
using FolderOpened = std::function<void(const std::string& folder, int fd)>;

// Lists one folder (ending in the separator) with every rule of the scan: appends its files to
// result.files in listing order, notes a failure in result (rootUnavailable for the root,
// unlistedFolders below it) and appends its subfolders (full paths ending in the separator) to
// subfolders in listing order. The full scan and the re-listing of changed folders both use it,
// so both follow the same rules.
void ListFolder(const std::string& folder, bool isRoot, bool noSubfolders, ScanResult& result,
                std::vector<std::string>& subfolders, const FolderOpened& opened = {});

// Test seam: consulted before each folder is opened (the root included, with its separator);
// a non-zero errno value makes that open fail as if the system had said so. A permission
// failure cannot be staged with chmod when the tests run as root. Empty: no interference.
// Set it only while no scan runs.
void SetFolderOpenFailureForTest(std::function<int(const std::string& folder)> failure);

}  // namespace kestrava
