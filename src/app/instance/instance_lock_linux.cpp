// flock on a file per settings file in $XDG_RUNTIME_DIR/FTP-Kestrava/ (a private folder in /tmp
// when the session has no runtime folder).
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "app/instance/instance_lock.h"
#include "settings/profiles.h"
#include "util/paths.h"
#include "util/text.h"

namespace kestrava {

namespace {

class FlockInstanceLock final : public InstanceLock {
 public:
  explicit FlockInstanceLock(int fd) : fd_(fd) {}
  ~FlockInstanceLock() override { close(fd_); }

 private:
  int fd_;
};

bool PrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // Somebody else's folder of that name must not hold our locks.
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

std::string LockFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = WithTrailingSeparator(runtime) + kProgramName;
    if (PrivateFolder(folder)) return folder + "/";
  }
  const std::string folder = "/tmp/" + std::string(kProgramName) + "-" + std::to_string(geteuid());
  return PrivateFolder(folder) ? folder + "/" : "";
}

std::string CanonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.empty() ? "." : folder.c_str(), resolved) == nullptr) return folder;
  return WithTrailingSeparator(resolved);
}

}  // namespace

std::string InstanceKey(const std::string& settingsFile) {
  std::string folder;
  std::string name = settingsFile;
  SplitPath(settingsFile, folder, name);
  if (name.size() >= 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".INI")) {
    name = name.substr(0, name.size() - 4) + kSettingsExtension;
  }
  // The file itself may not exist yet; its folder does whenever it can be written.
  const std::string path = CanonicalFolder(folder) + name;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same key in every build
  for (const unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& settingsFile, Result& result) {
  result = Result::Unavailable;
  const std::string folder = LockFolder();
  if (folder.empty()) return nullptr;
  const int fd = open((folder + InstanceKey(settingsFile) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    result = errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    close(fd);
    return nullptr;
  }
  result = Result::Acquired;
  return std::make_unique<FlockInstanceLock>(fd);
}

}  // namespace kestrava
