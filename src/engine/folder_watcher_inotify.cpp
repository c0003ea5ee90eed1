/*
 * Implements FolderWatcher with one inotify instance and a reader thread. Watch adds one watch per
 * opened folder and keeps two maps, from watch descriptor to path and from path to descriptor.
 * Both the reader thread and Collect drain the queue under mutex_, turning events into dirty and
 * replaced folders in changes_. Collect hands those over and asks for a full scan while falling
 * back, after an overflow, or when the root watch is lost or missing. An eventfd wakes the reader
 * for shutdown, and callbackMutex_ serializes the change callback against SetChangeCallback.
 */
#include "engine/folder_watcher_inotify.h"
#if defined(__linux__)

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "util/paths.h"

namespace kestrava {

namespace {

// What makes a folder's listing differ, plus the folder's own end. Events on children that were
// already unlinked (open temporary files) cannot change a listing.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Event bits meaning the watched folder itself is gone or its watch has ended.
constexpr std::uint32_t kSelfGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Pairs a file system type number with the name used in the log line.
struct RemoteType {
  unsigned long magic;
  const char* name;
};

// statfs magic numbers of file systems whose content can change without the kernel seeing it.
constexpr std::array<RemoteType, 16> kRemoteTypes{{
    {0x6969, "NFS"},
    {0x517B, "SMB"},
    {0xFF534D42, "CIFS"},
    {0xFE534D42, "SMB2"},
    {0x65735546, "FUSE"},
    {0x01021997, "9p"},
    {0x5346414F, "AFS"},
    {0x6B414653, "AFS"},
    {0x73757245, "Coda"},
    {0x564C, "NCP"},
    {0x00C36400, "Ceph"},
    {0x01161970, "GFS2"},
    {0x7461636F, "OCFS2"},
    {0x0BD00BD0, "Lustre"},
    {0x20030528, "OrangeFS"},
    {0x786F4256, "vboxsf"},
}};

// Example: "/a/b/" is searched backwards from index 3, finds the separator at 2 and gives "/a/"; a
// path without any separator gives an empty string.
std::string ParentOf(const std::string& folder) {
  // folder ends in the separator; its parent is everything up to the separator before that.
  const auto cut = folder.find_last_of(kSeparator, folder.size() >= 2 ? folder.size() - 2 : 0);
  return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

}  // namespace

// Only the low 32 bits of the type are compared with the table, by a linear search.
std::optional<std::string> RemoteFileSystemName(unsigned long fileSystemType) {
  const auto type = static_cast<std::uint32_t>(fileSystemType);
  for (const RemoteType& remote : kRemoteTypes) {
    if (remote.magic == type) return remote.name;
  }
  return std::nullopt;
}

InotifyFolderWatcher::InotifyFolderWatcher(ProtocolLog& log, InotifyOptions options)
    : log_(log), options_(std::move(options)) {
  // Made before Open, which checks it; without it Open falls back as unusable.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Open();
}

InotifyFolderWatcher::~InotifyFolderWatcher() {
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    // Makes the reader's poll return, so join can finish; the descriptors are closed only after
    // the thread has ended.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    reader_.join();
  }
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool InotifyFolderWatcher::Open() {
  // Once inotify is open this returns at once, so the reader thread starts only once.
  if (fd_ >= 0) return true;
  // A non-zero options_.initError is taken as the error instead of calling inotify_init1.
  int error = options_.initError;
  if (error == 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error = errno;
  }
  // No reader starts; the fallback line is only stored here, and Arm logs it through
  // FallBackLocked.
  if (fd_ < 0 || wakeFd_ < 0) {
    fd_ = -1;
    std::lock_guard lock(mutex_);
    const std::string why = error == EMFILE ? "zu viele Instanzen, Grenze fs.inotify.max_user_instances"
                                            : "Systemfehler " + std::to_string(error);
    fallback_ = Fallback::Unusable;
    fallbackLine_ = "Änderungsmeldungen des Systems (inotify) nicht verfügbar (" + why +
                    ") – das lokale Verzeichnis wird bei jeder Abfrage ganz gelesen.";
    return false;
  }
  reader_ = std::thread([this] { ReaderLoop(); });
  return true;
}

void InotifyFolderWatcher::Arm(const std::string& root) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    RemoveAllWatchesLocked();
    root_ = WithTrailingSeparator(root);
    // Unusable holds for good; every other fallback ends with a new session.
    if (fallback_ != Fallback::Unusable) fallback_ = Fallback::None;
    fallbackLogged_ = false;
    overflowLogged_ = false;
  }
  // Opening is tried again at each Arm.
  if (!Open()) {
    std::lock_guard lock(mutex_);
    line = FallBackLocked(Fallback::Unusable, fallbackLine_);
  }
  // Lines are built under the lock but written after it is released, as in Watch and Collect.
  WriteLog(line);
}

void InotifyFolderWatcher::Reset() {
  std::lock_guard lock(mutex_);
  RemoveAllWatchesLocked();
}

// Caller holds mutex_. Pending changes and the root-lost and overflow marks go too, so they do not
// carry into the new watches; with rootWatch_ at -1, Collect asks for full scans until the root is
// watched again.
void InotifyFolderWatcher::RemoveAllWatchesLocked() {
  for (const auto& [wd, path] : pathOfWatch_) inotify_rm_watch(fd_, wd);
  pathOfWatch_.clear();
  watchOfPath_.clear();
  rootWatch_ = -1;
  changes_ = {};
  rootLost_ = false;
  overflow_ = false;
}

// Keeps the first reason. It returns the line only once per session, so each fallback message is
// logged at most once.
std::string InotifyFolderWatcher::FallBackLocked(Fallback reason, std::string line) {
  if (fallback_ == Fallback::None) fallback_ = reason;
  if (fd_ >= 0) {
    // Full scans from now on: the watches would only cost kernel memory.
    for (const auto& [wd, path] : pathOfWatch_) inotify_rm_watch(fd_, wd);
  }
  pathOfWatch_.clear();
  watchOfPath_.clear();
  rootWatch_ = -1;
  if (fallbackLogged_) return {};
  fallbackLogged_ = true;
  return line;
}

void InotifyFolderWatcher::WriteLog(const std::string& line) {
  if (!line.empty()) log_.WriteLog(line);
}

void InotifyFolderWatcher::Watch(const std::string& folder, int fd) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    // No watches while falling back or without an inotify instance.
    if (fallback_ != Fallback::None || fd_ < 0) return;
    unsigned long type = 0;
    // A set options_.fileSystemType replaces fstatfs; a failed fstatfs leaves type 0.
    if (options_.fileSystemType) {
      type = options_.fileSystemType(fd);
    } else if (struct statfs info{}; fstatfs(fd, &info) == 0) {
      type = static_cast<unsigned long>(info.f_type);
    }
    if (const auto remote = RemoteFileSystemName(type)) {
      line = FallBackLocked(Fallback::RemoteFileSystem,
                            "Verzeichnis auf einem Netzwerk- oder FUSE-Dateisystem (" + *remote + "): " + folder +
                                " – Änderungen von anderen Rechnern meldet das System dort nicht, daher wird das "
                                "lokale Verzeichnis bei jeder Abfrage ganz gelesen.");
    } else {
      int wd = -1;
      // error starts as ENOSPC, so reaching watchLimit takes the same path as the kernel's limit;
      // a watchLimit of 0 means no own limit.
      int error = ENOSPC;
      if (options_.watchLimit == 0 || pathOfWatch_.size() < options_.watchLimit) {
        // Through the open descriptor, so the watch is on exactly the folder about to be listed.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        wd = inotify_add_watch(fd_, self.c_str(), kWatchMask);
        if (wd < 0 && errno == ENOENT) wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);  // no /proc
        error = errno;
      }
      if (wd < 0 && error == ENOSPC) {
        line = FallBackLocked(Fallback::WatchLimit,
                              "Grenze für überwachte Verzeichnisse erreicht (fs.inotify.max_user_watches) – das "
                              "lokale Verzeichnis wird bei jeder Abfrage ganz gelesen. Abhilfe: den Wert erhöhen "
                              "und die Überwachung neu einschalten.");
      } else if (wd < 0) {
        // Gone or replaced since it was opened: its parent's events tell the next poll.
        changes_.dirty.insert(ParentOf(folder));
      } else {
        if (const auto old = watchOfPath_.find(folder); old != watchOfPath_.end() && old->second != wd) {
          // Another folder stood here before; its watch goes unless it now serves a path of its own.
          if (const auto other = pathOfWatch_.find(old->second);
              other != pathOfWatch_.end() && other->second == folder) {
            inotify_rm_watch(fd_, old->second);
            pathOfWatch_.erase(other);
          }
        }
        if (const auto before = pathOfWatch_.find(wd); before != pathOfWatch_.end() && before->second != folder) {
          // The same folder under a new name (moved): the old name no longer leads to it.
          if (const auto stale = watchOfPath_.find(before->second);
              stale != watchOfPath_.end() && stale->second == wd) {
            watchOfPath_.erase(stale);
          }
        }
        // Watching an inode that is already watched returns its existing wd, which is how a moved
        // folder shows up above.
        pathOfWatch_[wd] = folder;
        watchOfPath_[folder] = wd;
        // Until the root is watched, every Collect asks for a full scan.
        if (folder == root_) rootWatch_ = wd;
      }
    }
  }
  WriteLog(line);
}

// The kernel watch goes only if the wd still maps back to this path; if a moved name took it over,
// only this name is dropped.
void InotifyFolderWatcher::Forget(const std::string& folder) {
  std::lock_guard lock(mutex_);
  const auto path = watchOfPath_.find(folder);
  if (path == watchOfPath_.end()) return;
  const int wd = path->second;
  watchOfPath_.erase(path);
  if (const auto watch = pathOfWatch_.find(wd); watch != pathOfWatch_.end() && watch->second == folder) {
    inotify_rm_watch(fd_, wd);
    pathOfWatch_.erase(watch);
    if (wd == rootWatch_) rootWatch_ = -1;
  }
}

FolderChanges InotifyFolderWatcher::Collect() {
  std::string line;
  FolderChanges changes;
  {
    std::lock_guard lock(mutex_);
    // Drains here as well, so events queued since the reader's last pass are not missed.
    DrainLocked();
    changes = std::move(changes_);
    changes_ = {};
    // Derived from the current state at each call: overflow_ and rootLost_ stay set until Reset or
    // Arm, so a full scan is asked for every time until then.
    changes.fullScan = fallback_ != Fallback::None || rootWatch_ < 0 || rootLost_ || overflow_;
    if (overflow_ && !overflowLogged_) {
      overflowLogged_ = true;
      line =
          "Zu viele Änderungen auf einmal (Warteschlange der Änderungsmeldungen übergelaufen) – das lokale "
          "Verzeichnis wird einmal ganz gelesen.";
    }
  }
  WriteLog(line);
  return changes;
}

void InotifyFolderWatcher::SetChangeCallback(std::function<void()> callback) {
  // Waits for a call in progress: once this returns, the old callback is never called again.
  std::lock_guard lock(callbackMutex_);
  callback_ = std::move(callback);
}

void InotifyFolderWatcher::SimulateOverflowForTest() {
  std::lock_guard lock(mutex_);
  // Sets the same mark as a queue overflow event.
  overflow_ = true;
}

std::size_t InotifyFolderWatcher::WatchCountForTest() const {
  std::lock_guard lock(mutex_);
  return pathOfWatch_.size();
}

void InotifyFolderWatcher::ReaderLoop() {
  // Waits without a timeout on both descriptors; any readiness of the eventfd ends the thread.
  std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      // mutex_ is released before the callback runs, which holds callbackMutex_ only.
      changed = DrainLocked();
    }
    if (changed) {
      std::lock_guard lock(callbackMutex_);
      if (callback_) callback_();
    }
  }
}

// Caller holds mutex_. Reads until read returns nothing, since the descriptor is non-blocking, and
// reports whether any event mattered.
bool InotifyFolderWatcher::DrainLocked() {
  if (fd_ < 0) return false;
  bool relevant = false;
  // Aligned for inotify_event; each record is the header plus len name bytes, so the offset
  // advances by both.
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (HandleEventLocked(event->wd, event->mask, event->len > 0 ? event->name : "")) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return relevant;
}

bool InotifyFolderWatcher::HandleEventLocked(int wd, std::uint32_t mask, const char* name) {
  // Remembered for Collect, and relevant so that the callback runs.
  if ((mask & IN_Q_OVERFLOW) != 0) {
    overflow_ = true;
    return true;
  }
  const auto watch = pathOfWatch_.find(wd);
  if (watch == pathOfWatch_.end()) return false;  // removed, or from an earlier session
  if ((mask & kSelfGone) != 0) {
    // Copied, because the map entry may be erased below.
    const std::string folder = watch->second;
    // Losing the root forces full scans; any other folder counts as replaced, and its parent as
    // dirty.
    if (wd == rootWatch_) {
      rootLost_ = true;
    } else {
      changes_.replaced.insert(folder);
      changes_.dirty.insert(ParentOf(folder));
    }
    if ((mask & IN_IGNORED) != 0) {
      // The kernel dropped the watch (folder deleted, file system unmounted).
      if (const auto path = watchOfPath_.find(folder); path != watchOfPath_.end() && path->second == wd) {
        watchOfPath_.erase(path);
      }
      pathOfWatch_.erase(watch);
      if (wd == rootWatch_) rootWatch_ = -1;
    }
    return true;
  }
  // The scan never looks at names beginning with "." (editors' swap and lock files): their
  // changes need no poll.
  if (name[0] == '.') return false;
  const std::string& folder = watch->second;
  changes_.dirty.insert(folder);
  // Example: IN_CREATE with IN_ISDIR for "sub" in "/r/" marks "/r/" dirty and "/r/sub/" replaced;
  // an attribute or modify event on a subfolder marks only "/r/" dirty.
  if (name[0] != '\0' && (mask & IN_ISDIR) != 0 && (mask & IN_ATTRIB) == 0 && (mask & IN_MODIFY) == 0) {
    // A folder created, deleted or moved here: nothing remembered at that path holds.
    changes_.replaced.insert(folder + name + kSeparator);
  }
  return true;
}

}  // namespace kestrava
#endif
