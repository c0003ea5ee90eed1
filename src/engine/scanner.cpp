#include "engine/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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
// ResolveLink, which knows where the watched folder ends.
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

// A link counts as what it leads to, within the rules; a link not followed is reported, and for
// a folder link what lies below it must not count as vanished.
EntryFacts ResolveLink(int dirFd, const std::string& folder, std::string_view name, ScanContext& context,
                       ScanResult& result, std::vector<FolderToList>& subfolders) {
  const ScanOptions& options = context.Options();
  EntryFacts facts;
  const std::string path = std::string(folder).append(name);
  if (fstatat(dirFd, std::string(name).c_str(), &facts.st, 0) != 0) {
    facts.kind = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? EntryKind::Gone : EntryKind::Unreadable;
    return facts;
  }
  if (S_ISREG(facts.st.st_mode)) {
    if (options.followAllLinks || context.InsideRoot(path)) {
      facts.kind = EntryKind::File;
    } else {
      result.skipped.push_back({path, SkippedEntry::Reason::LinkOutside});
      facts.kind = EntryKind::Other;
    }
    return facts;
  }
  facts.kind = EntryKind::Other;
  if (!S_ISDIR(facts.st.st_mode) || options.noSubfolders) return facts;
  const std::string asFolder = path + kSeparator;
  if (!options.followAllLinks) {
    const auto reason = context.InsideRoot(path) ? SkippedEntry::Reason::FolderLink : SkippedEntry::Reason::LinkOutside;
    result.skipped.push_back({asFolder, reason});
    result.skippedFolders.push_back(asFolder);
  } else if (!context.Enter(facts.st.st_dev, facts.st.st_ino)) {
    result.skipped.push_back({asFolder, SkippedEntry::Reason::LinkLoop});
    result.skippedFolders.push_back(asFolder);
  } else {
    subfolders.push_back({asFolder, true});
  }
  return facts;
}

// The names of own files that lie directly in folder.
std::vector<std::string_view> OwnNamesIn(const std::string& folder, const std::vector<std::string>& ownFiles) {
  std::vector<std::string_view> names;
  for (const std::string& own : ownFiles) {
    if (own.size() > folder.size() && own.starts_with(folder) && own.find(kSeparator, folder.size()) == own.npos) {
      names.push_back(std::string_view(own).substr(folder.size()));
    }
  }
  return names;
}

}  // namespace

bool ScanContext::InsideRoot(const std::string& path) {
  if (realRoot_.empty()) realRoot_ = WithTrailingSeparator(RealPath(root_));
  const std::string target = RealPath(path);
  return !target.empty() && realRoot_ != "/" && WithTrailingSeparator(target).starts_with(realRoot_);
}

FolderIdentity ListFolder(const FolderToList& folderToList, bool isRoot, ScanContext& context, ScanResult& result,
                          std::vector<FolderToList>& subfolders, const FolderOpened& opened) {
  const std::string& folder = folderToList.path;
  const ScanOptions& options = context.Options();
  FolderIdentity identity;
  // The watched folder itself may be a symlink, and so may a folder entered through a link; any
  // other folder is entered only as a real folder.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot || folderToList.viaLink ? 0 : O_NOFOLLOW);
  const int fd = OpenFolder(folder, flags);
  if (fd < 0) {
    if (isRoot) {
      result.rootUnavailable = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      // A folder gone (or replaced by a link) since it was listed really is gone; any other
      // failure hides files that may still be there.
      result.unlistedFolders.push_back(folder);
    }
    return identity;
  }
  struct stat self {};
  if (fstat(fd, &self) == 0) {
    identity.known = true;
    identity.realDevice = static_cast<std::uint64_t>(self.st_dev);
    identity.inode = static_cast<std::uint64_t>(self.st_ino);
    identity.device = identity.realDevice;
    if (const auto& seam = DeviceSeam()) identity.device = seam(folder, identity.device);
    result.folders.push_back({folder, identity.device});
    context.Enter(identity.realDevice, identity.inode);
  }
  if (opened) opened(folder, fd);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    if (isRoot) {
      result.rootUnavailable = true;
    } else {
      result.unlistedFolders.push_back(folder);
    }
    return identity;
  }
  const std::vector<std::string_view> ownNames = OwnNamesIn(folder, options.ownFiles);
  bool complete = true;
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
      result.skipped.push_back({std::string(folder).append(name), SkippedEntry::Reason::InvalidName});
      continue;
    }
    EntryFacts facts = Inspect(fd, *entry);
    if (facts.kind == EntryKind::Link) {
      ++result.links;
      facts = ResolveLink(fd, folder, name, context, result, subfolders);
    }
    switch (facts.kind) {
      case EntryKind::File: {
        bool own = false;
        for (const std::string_view ownName : ownNames) own = own || ownName == name;
        if (!own) result.files.Add(folder, name, ModificationNs(facts.st), static_cast<std::int64_t>(facts.st.st_size));
        break;
      }
      case EntryKind::Folder:
        if (!options.noSubfolders) subfolders.push_back({std::string(folder).append(name).append(1, kSeparator)});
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
  if (!complete) result.unlistedFolders.push_back(folder);
  return identity;
}

bool SameFolder(const std::string& root, std::uint64_t device, std::uint64_t inode) {
  struct stat now {};
  return stat(root.c_str(), &now) == 0 && static_cast<std::uint64_t>(now.st_dev) == device &&
         static_cast<std::uint64_t>(now.st_ino) == inode;
}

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
  const std::string root = WithTrailingSeparator(folder);
  ScanContext context(options, root);
  std::vector<FolderToList> pending{{root, false}};
  std::vector<FolderToList> subfolders;
  FolderIdentity rootIdentity;
  bool isRoot = true;
  while (!pending.empty()) {
    if (options.stop != nullptr && *options.stop) {
      result.cancelled = true;
      return result;
    }
    const FolderToList next = std::move(pending.back());
    pending.pop_back();
    subfolders.clear();
    const FolderIdentity identity = ListFolder(next, isRoot, context, result, subfolders);
    if (isRoot) rootIdentity = identity;
    isRoot = false;
    // Pushed in listing order, so the last one listed is entered first.
    for (auto& subfolder : subfolders) pending.push_back(std::move(subfolder));
  }
  // A folder renamed away (or unmounted) while it was listed leaves a listing that is part one
  // tree and part another, or part nothing.
  if (!result.rootUnavailable && !SameFolder(root, rootIdentity.realDevice, rootIdentity.inode)) {
    result.rootUnavailable = true;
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
