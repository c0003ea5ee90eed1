#include "engine/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "util/encoding.h"
#include "util/paths.h"

namespace kestrava {

namespace {

std::function<int(const std::string&)>& FolderOpenFailure() {
  static std::function<int(const std::string&)> failure;
  return failure;
}

std::function<std::uint64_t(const std::string&, std::uint64_t)>& DeviceSeam() {
  static std::function<std::uint64_t(const std::string&, std::uint64_t)> device;
  return device;
}

int OpenFolder(const std::string& folder, int flags) {
  if (const auto& failure = FolderOpenFailure()) {
    if (const int error = failure(folder); error != 0) {
      errno = error;
      return -1;
    }
  }
  return open(folder.c_str(), flags);
}

// Times beyond what nanoseconds in 64 bits can hold (about the years 1678 to 2262) are pinned to
// the nearest end instead of overflowing.
std::int64_t ModificationNs(const struct stat& st) {
  constexpr std::int64_t kLimitSeconds = INT64_MAX / 1000000000 - 1;
  const std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  if (seconds > kLimitSeconds) return kLimitSeconds * 1000000000 + 999999999;
  if (seconds < -kLimitSeconds) return -kLimitSeconds * 1000000000;
  return seconds * 1000000000 + st.st_mtim.tv_nsec;
}

enum class EntryKind { File, Folder, Link, Other, Gone, Unreadable };

struct EntryFacts {
  EntryKind kind = EntryKind::Other;
  struct stat st {};
};

// One metadata read per file; folders known from the listing need none. Links are resolved by
// the walker, which knows where the watched folder ends.
EntryFacts Inspect(int dirFd, const dirent& entry) {
  EntryFacts facts;
  switch (entry.d_type) {
    case DT_DIR:
      facts.kind = EntryKind::Folder;
      return facts;
    case DT_LNK:
      facts.kind = EntryKind::Link;
      return facts;
    case DT_REG:
    case DT_UNKNOWN:
      break;
    default:
      return facts;  // devices, pipes, sockets: nothing to mirror
  }
  if (fstatat(dirFd, entry.d_name, &facts.st, AT_SYMLINK_NOFOLLOW) != 0) {
    facts.kind = errno == ENOENT ? EntryKind::Gone : EntryKind::Unreadable;
    return facts;
  }
  if (S_ISREG(facts.st.st_mode)) {
    facts.kind = EntryKind::File;
  } else if (S_ISDIR(facts.st.st_mode)) {
    facts.kind = EntryKind::Folder;
  } else if (S_ISLNK(facts.st.st_mode)) {
    facts.kind = EntryKind::Link;
  }
  return facts;
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

struct FolderToList {
  std::string path;
  bool viaLink = false;
};

class TreeWalker {
 public:
  TreeWalker(ScanResult& result, const ScanOptions& options) : result_(result), options_(options) {}

  void Walk(const std::string& root) {
    root_ = root;
    pending_.push_back({root, false});
    bool isRoot = true;
    while (!pending_.empty()) {
      if (options_.stop != nullptr && *options_.stop) {
        result_.cancelled = true;
        return;
      }
      const FolderToList folder = std::move(pending_.back());
      pending_.pop_back();
      ListFolder(folder, isRoot);
      isRoot = false;
    }
  }

  // Device and inode of the root when it was opened.
  dev_t RootDevice() const { return rootDevice_; }
  ino_t RootInode() const { return rootInode_; }

 private:
  void ListFolder(const FolderToList& folderToList, bool isRoot) {
    const std::string& folder = folderToList.path;
    // The watched folder itself may be a symlink, and so may a folder entered through a link;
    // any other folder is entered only as a real folder.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot || folderToList.viaLink ? 0 : O_NOFOLLOW);
    const int fd = OpenFolder(folder, flags);
    if (fd < 0) {
      if (isRoot) {
        result_.rootUnavailable = true;
      } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        // A folder gone (or replaced by a link) since it was listed really is gone; any other
        // failure hides files that may still be there.
        result_.unlistedFolders.push_back(folder);
      }
      return;
    }
    struct stat self {};
    if (fstat(fd, &self) == 0) {
      auto device = static_cast<std::uint64_t>(self.st_dev);
      if (const auto& seam = DeviceSeam()) device = seam(folder, device);
      result_.folders.push_back({folder, device});
      entered_.insert({self.st_dev, self.st_ino});
      if (isRoot) {
        rootDevice_ = self.st_dev;
        rootInode_ = self.st_ino;
      }
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      if (isRoot) {
        result_.rootUnavailable = true;
      } else {
        result_.unlistedFolders.push_back(folder);
      }
      return;
    }
    bool complete = true;
    subfolders_.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) complete = false;
        break;
      }
      const std::string_view name(entry->d_name);
      if (name.empty() || name.front() == '.') continue;
      if (!IsValidUtf8(std::string(name))) {
        result_.skipped.push_back({std::string(folder).append(name), SkippedEntry::Reason::InvalidName});
        continue;
      }
      EntryFacts facts = Inspect(fd, *entry);
      if (facts.kind == EntryKind::Link) facts = ResolveLink(fd, folder, name);
      switch (facts.kind) {
        case EntryKind::File:
          result_.files.Add(folder, name, ModificationNs(facts.st), static_cast<std::int64_t>(facts.st.st_size));
          break;
        case EntryKind::Folder:
          if (!options_.noSubfolders) subfolders_.push_back({std::string(folder).append(name).append(1, kSeparator)});
          break;
        case EntryKind::Unreadable:
          complete = false;
          break;
        case EntryKind::Link:
        case EntryKind::Gone:
        case EntryKind::Other:
          break;
      }
    }
    closedir(dir);
    if (!complete) result_.unlistedFolders.push_back(folder);
    // Pushed in listing order, so the last one listed is entered first.
    for (auto& subfolder : subfolders_) pending_.push_back(std::move(subfolder));
  }

  bool InsideRoot(const std::string& path) {
    if (realRoot_.empty()) realRoot_ = WithTrailingSeparator(RealPath(root_));
    const std::string target = RealPath(path);
    return !target.empty() && realRoot_ != "/" && WithTrailingSeparator(target).starts_with(realRoot_);
  }

  // A link counts as what it leads to, within the rules; a link not followed is reported, and
  // for a folder link what lies below it must not count as vanished.
  EntryFacts ResolveLink(int dirFd, const std::string& folder, std::string_view name) {
    EntryFacts facts;
    const std::string path = std::string(folder).append(name);
    if (fstatat(dirFd, std::string(name).c_str(), &facts.st, 0) != 0) {
      facts.kind = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? EntryKind::Gone : EntryKind::Unreadable;
      return facts;
    }
    if (S_ISREG(facts.st.st_mode)) {
      if (options_.followAllLinks || InsideRoot(path)) {
        facts.kind = EntryKind::File;
      } else {
        result_.skipped.push_back({path, SkippedEntry::Reason::LinkOutside});
        facts.kind = EntryKind::Other;
      }
      return facts;
    }
    facts.kind = EntryKind::Other;
    if (!S_ISDIR(facts.st.st_mode) || options_.noSubfolders) return facts;
    const std::string asFolder = path + kSeparator;
    if (!options_.followAllLinks) {
      const auto reason = InsideRoot(path) ? SkippedEntry::Reason::FolderLink : SkippedEntry::Reason::LinkOutside;
      result_.skipped.push_back({asFolder, reason});
      result_.skippedFolders.push_back(asFolder);
    } else if (!entered_.insert({facts.st.st_dev, facts.st.st_ino}).second) {
      result_.skipped.push_back({asFolder, SkippedEntry::Reason::LinkLoop});
      result_.skippedFolders.push_back(asFolder);
    } else {
      subfolders_.push_back({asFolder, true});
    }
    return facts;
  }

  ScanResult& result_;
  const ScanOptions& options_;
  std::string root_;
  std::string realRoot_;
  dev_t rootDevice_ = 0;
  ino_t rootInode_ = 0;
  std::vector<FolderToList> pending_;
  std::vector<FolderToList> subfolders_;
  // Folders entered or about to be entered, so that a followed link can never make the scan loop.
  std::set<std::pair<dev_t, ino_t>> entered_;
};

}  // namespace

void SetFolderOpenFailureForTest(std::function<int(const std::string& folder)> failure) {
  FolderOpenFailure() = std::move(failure);
}

void SetFolderDeviceForTest(std::function<std::uint64_t(const std::string& folder, std::uint64_t device)> device) {
  DeviceSeam() = std::move(device);
}

ScanResult ScanFolder(const std::string& folder, const ScanOptions& options) {
  ScanResult result;
  // An empty folder text must never turn into the file system's root.
  if (folder.empty()) {
    result.rootUnavailable = true;
    return result;
  }
  result.files.Reserve(options.expectedFiles, options.expectedPathChars);
  TreeWalker walker(result, options);
  const std::string root = WithTrailingSeparator(folder);
  walker.Walk(root);
  if (!result.rootUnavailable && !result.cancelled) {
    // A folder renamed away (or unmounted) while it was listed leaves a listing that is part
    // one tree and part another, or part nothing.
    struct stat now {};
    if (stat(root.c_str(), &now) != 0 || now.st_dev != walker.RootDevice() || now.st_ino != walker.RootInode()) {
      result.rootUnavailable = true;
    }
  }
  return result;
}

ScanResult ScanFolder(const std::string& folder, bool noSubfolders, std::size_t expectedFiles,
                      std::size_t expectedPathChars, const std::atomic<bool>* stop) {
  ScanOptions options;
  options.noSubfolders = noSubfolders;
  options.expectedFiles = expectedFiles;
  options.expectedPathChars = expectedPathChars;
  options.stop = stop;
  return ScanFolder(folder, options);
}

}  // namespace kestrava
