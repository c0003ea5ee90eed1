#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/baseline.h"
#include "engine/file_list.h"

namespace kestrava {

// An entry the scan did not list although it may hold something the user wants mirrored.
struct SkippedEntry {
  enum class Reason { InvalidName, LinkOutside, FolderLink, LinkLoop };
  std::string path;  // a folder's ends in the separator
  Reason reason;
};

struct ScanResult {
  FileList files;
  // The watched folder itself is missing, not a folder, or could not be listed.
  bool rootUnavailable = false;
  // Folders (ending in the separator) whose listing failed or was incomplete: a folder that could
  // not be opened or read, or an entry in it whose metadata could not be read for a reason other
  // than "gone". Nothing known below them may count as vanished.
  std::vector<std::string> unlistedFolders;
  // The scan was cut short by `stop`; the lists are incomplete and must not be used.
  bool cancelled = false;
  // Every folder listed (the root first) with the file system it is on.
  std::vector<FolderDevice> folders;
  // Names that are not valid UTF-8 and links not followed, in listing order.
  std::vector<SkippedEntry> skipped;
  // Folder links not entered (ending in the separator): what lies below them was not seen.
  std::vector<std::string> skippedFolders;
};

struct ScanOptions {
  bool noSubfolders = false;
  // Follow every symbolic link, also one leading out of the watched folder; folder links are
  // entered unless they lead to a folder already entered (a loop).
  bool followAllLinks = false;
  std::size_t expectedFiles = 0;  // size hints: the previous scan's
  std::size_t expectedPathChars = 0;
  const std::atomic<bool>* stop = nullptr;
};

// Lists the files below folder: each folder is read once, each entry's metadata once. The files
// of a folder come in listing order before those of its subfolders; subfolders are visited in
// the reverse of their listing order, each with its whole subtree (depth first). Left out:
// names beginning with "." (and what lies below such folders), names that are not valid UTF-8,
// anything but regular files, and entries that vanish while being read. A symbolic link counts as
// the file it leads to when that lies inside the watched folder (so a link cannot publish a file
// from elsewhere); other links, and links to folders, are skipped and reported, unless
// followAllLinks. A watched folder that is swapped or vanishes while it is scanned (device and
// inode at the start and the end differ) makes the root unavailable.
// noSubfolders: only the top level. stop: checked before each folder, so ending the program
// need not wait for a huge tree.
ScanResult ScanFolder(const std::string& folder, const ScanOptions& options);
ScanResult ScanFolder(const std::string& folder, bool noSubfolders, std::size_t expectedFiles = 0,
                      std::size_t expectedPathChars = 0, const std::atomic<bool>* stop = nullptr);

// Test seam: consulted before each folder is opened (the root included, with its separator);
// a non-zero errno value makes that open fail as if the system had said so. A permission
// failure cannot be staged with chmod when the tests run as root. Empty: no interference.
// Set it only while no scan runs.
void SetFolderOpenFailureForTest(std::function<int(const std::string& folder)> failure);

// Test seam: the device each listed folder reports, given the real one; stands for a drive
// mounted or unmounted. Empty: the real device. Set it only while no scan runs.
void SetFolderDeviceForTest(std::function<std::uint64_t(const std::string& folder, std::uint64_t device)> device);

}  // namespace kestrava
