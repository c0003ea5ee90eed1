#pragma once
// Linux: the kernel's inotify tells which watched folders changed.
#if defined(__linux__)
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/folder_watcher.h"

namespace kestrava {

// Seams for tests; the defaults are the real system.
struct InotifyOptions {
  // Watches allowed before one fails as if fs.inotify.max_user_watches were reached; 0: the system's limit.
  std::size_t watchLimit = 0;
  // The file system type (statfs f_type) of an open folder; empty: fstatfs.
  std::function<unsigned long(int fd)> fileSystemType;
  // Non-zero: creating the inotify instance fails with this errno.
  int initError = 0;
};

// The file system's name when the kernel cannot see every change on it (network or FUSE file
// systems change behind its back); nothing for local file systems.
std::optional<std::string> RemoteFileSystemName(unsigned long fileSystemType);

// One inotify instance with a watch per listed folder. A reader thread takes the events as they
// come and turns them into dirty folders; Collect() first takes whatever is still queued, so a
// change made before a poll began is always part of that poll.
class InotifyFolderWatcher final : public FolderWatcher {
 public:
  explicit InotifyFolderWatcher(ProtocolLog& log, InotifyOptions options = {});
  ~InotifyFolderWatcher() override;
  InotifyFolderWatcher(const InotifyFolderWatcher&) = delete;
  InotifyFolderWatcher& operator=(const InotifyFolderWatcher&) = delete;

  void Arm(const std::string& root) override;
  void Reset() override;
  void Watch(const std::string& folder, int fd) override;
  void Forget(const std::string& folder) override;
  FolderChanges Collect() override;
  void SetChangeCallback(std::function<void()> callback) override;

  // As if the kernel's event queue had overflowed.
  void SimulateOverflowForTest();
  std::size_t WatchCountForTest() const;

 private:
  enum class Fallback { None, Unusable, WatchLimit, RemoteFileSystem };

  bool Open();
  void ReaderLoop();
  bool DrainLocked();  // true when an event that may matter was taken
  bool HandleEventLocked(int wd, std::uint32_t mask, const char* name);
  void RemoveAllWatchesLocked();
  // Switches to full scans; returns the log line to write (empty when already written this session).
  std::string FallBackLocked(Fallback reason, std::string line);
  void WriteLog(const std::string& line);

  ProtocolLog& log_;
  InotifyOptions options_;
  int fd_ = -1;
  int wakeFd_ = -1;
  std::thread reader_;

  std::mutex callbackMutex_;  // held while the callback runs
  std::function<void()> callback_;
  mutable std::mutex mutex_;
  std::string root_;
  int rootWatch_ = -1;
  std::unordered_map<int, std::string> pathOfWatch_;
  std::unordered_map<std::string, int> watchOfPath_;
  FolderChanges changes_;
  bool rootLost_ = false;
  bool overflow_ = false;
  bool overflowLogged_ = false;
  Fallback fallback_ = Fallback::None;
  bool fallbackLogged_ = false;
  std::string fallbackLine_;  // why inotify could not be opened, logged at the next Arm
};

}  // namespace kestrava
#endif
