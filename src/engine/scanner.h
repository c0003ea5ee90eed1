#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/baseline.h"
#include "engine/file_list.h"

namespace kestrava {

// An entry the scan did not list although it may hold something the user wants mirrored.
struct SkippedEntry {
  enum class Reason { InvalidName, LinkOutside, FolderLink, LinkLoop };
  std::string path;  // a folder's ends in the separator
  Reason reason;
  bool operator==(const SkippedEntry&) const = default;
};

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
  // Files of the program itself (full paths): never listed, so never mirrored.
  std::vector<std::string> ownFiles;
  std::size_t expectedFiles = 0;  // size hints: the previous scan's
  std::size_t expectedPathChars = 0;
  const std::atomic<bool>* stop = nullptr;
  bool operator==(const ScanOptions& other) const {
    return noSubfolders == other.noSubfolders && followAllLinks == other.followAllLinks && ownFiles == other.ownFiles;
  }
};

// Lists the files below folder: each folder is read once, each entry's metadata once. The files
// of a folder come in listing order before those of its subfolders; subfolders are visited in
// the reverse of their listing order, each with its whole subtree (depth first). Left out:
// names beginning with "." (and what lies below such folders), names that are not valid UTF-8,
// the program's own files, anything but regular files, and entries that vanish while being read.
// A symbolic link counts as the file it leads to when that lies inside the watched folder (so a
// link cannot publish a file from elsewhere); other links, and links to folders, are skipped and
// reported, unless followAllLinks. A watched folder that is swapped or vanishes while it is
// scanned (device and inode at the start and the end differ) makes the root unavailable.
// noSubfolders: only the top level. stop: checked before each folder, so ending the program
// need not wait for a huge tree.
ScanResult ScanFolder(const std::string& folder, const ScanOptions& options);
ScanResult ScanFolder(const std::string& folder, bool noSubfolders, std::size_t expectedFiles = 0,
                      std::size_t expectedPathChars = 0, const std::atomic<bool>* stop = nullptr);

// Called with each folder right after it was opened and before it is read (fd open on it): a
// watch armed there misses no change that the listing does not show.
using FolderOpened = std::function<void(const std::string& folder, int fd)>;

// A folder waiting to be listed. One entered through a followed link may itself be a link.
struct FolderToList {
  std::string path;  // ends in the separator
  bool viaLink = false;
};

// What one scan carries from folder to folder.
class ScanContext {
 public:
  // root ends in the separator.
  ScanContext(const ScanOptions& options, std::string root) : options_(options), root_(std::move(root)) {}
  const ScanOptions& Options() const { return options_; }
  const std::string& Root() const { return root_; }
  // The path, with links resolved, lies inside the watched folder.
  bool InsideRoot(const std::string& path);
  // Notes a folder as entered; false when it had been already (a followed link made a loop).
  bool Enter(std::uint64_t device, std::uint64_t inode) { return entered_.insert({device, inode}).second; }

 private:
  const ScanOptions& options_;
  std::string root_;
  std::string realRoot_;
  // Folders entered or about to be entered, so that a followed link can never make the scan loop.
  std::set<std::pair<std::uint64_t, std::uint64_t>> entered_;
};

// Who a listed folder is: the device it reports (the test seam applied) and the real device and
// inode of the folder opened.
struct FolderIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t realDevice = 0;
  std::uint64_t inode = 0;
};

// Lists one folder with every rule of the scan: appends its files to result.files in listing
// order, the folder and its device to result.folders, its skipped entries to result.skipped and
// result.skippedFolders, notes a failure (rootUnavailable for the root, unlistedFolders below it)
// and appends its subfolders to subfolders in listing order. The full scan and the re-listing of
// changed folders both use it, so both follow the same rules.
FolderIdentity ListFolder(const FolderToList& folder, bool isRoot, ScanContext& context, ScanResult& result,
                          std::vector<FolderToList>& subfolders, const FolderOpened& opened = {});

// True when the root (ending in the separator) is still the folder with this device and inode.
bool SameFolder(const std::string& root, std::uint64_t device, std::uint64_t inode);

// Test seam: consulted before each folder is opened (the root included, with its separator);
// a non-zero errno value makes that open fail as if the system had said so. A permission
// failure cannot be staged with chmod when the tests run as root. Empty: no interference.
// Set it only while no scan runs.
void SetFolderOpenFailureForTest(std::function<int(const std::string& folder)> failure);

// Test seam: the device each listed folder reports, given the real one; stands for a drive
// mounted or unmounted. Empty: the real device. Set it only while no scan runs.
void SetFolderDeviceForTest(std::function<std::uint64_t(const std::string& folder, std::uint64_t device)> device);

}  // namespace kestrava
