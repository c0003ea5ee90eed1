#include "engine/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "util/encoding.h"
#include "util/paths.h"

namespace kestrava {

namespace {

std::function<int(const std::string&)>& FolderOpenFailure() {
  static std::function<int(const std::string&)> failure;
  return failure;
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

std::int64_t ModificationNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

enum class EntryKind { File, Folder, Other, Gone, Unreadable };

struct EntryFacts {
  EntryKind kind = EntryKind::Other;
  struct stat st {};
  bool viaLink = false;
};

// A symlink counts as what it points to, except that a link to a folder is never followed.
EntryFacts FollowLink(int dirFd, const char* name) {
  EntryFacts facts;
  facts.viaLink = true;
  if (fstatat(dirFd, name, &facts.st, 0) != 0) {
    facts.kind = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? EntryKind::Gone : EntryKind::Unreadable;
    return facts;
  }
  facts.kind = S_ISREG(facts.st.st_mode) ? EntryKind::File : EntryKind::Other;
  return facts;
}

// One metadata read per file; folders known from the listing need none.
EntryFacts Inspect(int dirFd, const dirent& entry) {
  EntryFacts facts;
  switch (entry.d_type) {
    case DT_DIR:
      facts.kind = EntryKind::Folder;
      return facts;
    case DT_LNK:
      return FollowLink(dirFd, entry.d_name);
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
    return FollowLink(dirFd, entry.d_name);
  }
  return facts;
}

class TreeWalker {
 public:
  TreeWalker(ScanResult& result, bool noSubfolders, const std::atomic<bool>* stop)
      : result_(result), noSubfolders_(noSubfolders), stop_(stop) {}

  void Walk(const std::string& root) {
    pending_.push_back(root);
    bool isRoot = true;
    while (!pending_.empty()) {
      if (stop_ != nullptr && *stop_) {
        result_.cancelled = true;
        return;
      }
      const std::string folder = std::move(pending_.back());
      pending_.pop_back();
      subfolders_.clear();
      ListFolder(folder, isRoot, noSubfolders_, result_, subfolders_);
      isRoot = false;
      // Pushed in listing order, so the last one listed is entered first.
      for (auto& subfolder : subfolders_) pending_.push_back(std::move(subfolder));
    }
  }

 private:
  ScanResult& result_;
  bool noSubfolders_;
  const std::atomic<bool>* stop_;
  std::vector<std::string> pending_;
  std::vector<std::string> subfolders_;
};

}  // namespace

void ListFolder(const std::string& folder, bool isRoot, bool noSubfolders, ScanResult& result,
                std::vector<std::string>& subfolders, const FolderOpened& opened) {
  // The watched folder itself may be a symlink; folders below it are entered only as real folders.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
  const int fd = OpenFolder(folder, flags);
  if (fd < 0) {
    if (isRoot) {
      result.rootUnavailable = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      // A folder gone (or replaced by a link) since it was listed really is gone; any other
      // failure hides files that may still be there.
      result.unlistedFolders.push_back(folder);
    }
    return;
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
    return;
  }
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
    if (!IsValidUtf8(std::string(name))) continue;
    const EntryFacts facts = Inspect(fd, *entry);
    if (facts.viaLink) ++result.links;
    switch (facts.kind) {
      case EntryKind::File:
        result.files.Add(folder, name, ModificationNs(facts.st), static_cast<std::int64_t>(facts.st.st_size));
        break;
      case EntryKind::Folder:
        if (!noSubfolders) subfolders.push_back(std::string(folder).append(name).append(1, kSeparator));
        break;
      case EntryKind::Unreadable:
        complete = false;
        break;
      case EntryKind::Gone:
      case EntryKind::Other:
        break;
    }
  }
  closedir(dir);
  if (!complete) result.unlistedFolders.push_back(folder);
}

void SetFolderOpenFailureForTest(std::function<int(const std::string& folder)> failure) {
  FolderOpenFailure() = std::move(failure);
}

ScanResult ScanFolder(const std::string& folder, bool noSubfolders, std::size_t expectedFiles,
                      std::size_t expectedPathChars, const std::atomic<bool>* stop) {
  ScanResult result;
  // An empty folder text must never turn into the file system's root.
  if (folder.empty()) {
    result.rootUnavailable = true;
    return result;
  }
  result.files.Reserve(expectedFiles, expectedPathChars);
  TreeWalker walker(result, noSubfolders, stop);
  walker.Walk(WithTrailingSeparator(folder));
  return result;
}

}  // namespace kestrava
