/*
 * Writes a whole file through a temporary sibling: WriteAll pushes the bytes into a descriptor,
 * and WriteFileAtomically checks the target, writes, syncs and renames the temporary over it.
 * SyncFolder then makes the renamed entry durable. The temporary sits in the target's own folder
 * because rename only replaces atomically within one file system.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "util/paths.h"

namespace kestrava {

namespace {

bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop continues from where it stopped; an
  // interruption by a signal (EINTR) is retried rather than treated as failure.
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The rename is only durable once the folder entry is on disk as well.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, const BeforeReplaceHook& beforeReplace) {
  std::string target = path;
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists) {
    if (!S_ISREG(info.st_mode) || access(path.c_str(), W_OK) != 0) return false;
    char resolved[PATH_MAX];
    // Resolving the link makes rename replace the file it points to instead of the link itself.
    if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
  }

  std::string folder;
  std::string name;
  SplitPath(target, folder, name);
  if (name.empty()) return false;
  std::string temporary = folder + "." + name + ".tmp-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  bool ok = WriteAll(fd, content);
  ok = ok && fchmod(fd, exists ? (info.st_mode & 07777) : 0600) == 0;
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is closed even after an earlier step
  // failed.
  ok = (close(fd) == 0) && ok;
  ok = ok && (!beforeReplace || beforeReplace(temporary));
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace kestrava
