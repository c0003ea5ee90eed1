/*
 * Creates a unique folder below the system temporary folder and removes it again in the
 * destructor, after first giving the owner full rights on the folder and on every subfolder so
 * that a test's read-only folders cannot block the removal. Entries are addressed by paths
 * relative to the folder, and Write and MakeFolder return the full path. WriteFileBytes and
 * ReadFileBytes copy bytes unchanged and throw std::runtime_error on failure.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrava::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the trailing "XXXXXX" inside the buffer itself, so after this call `pattern`
  // holds the name of the created folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The root must become readable first, or the iteration below could not start and remove_all
  // would stop at it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The error_code overloads keep the destructor from throwing, and folders that still cannot be
  // opened are skipped.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are added before the iterator descends into this folder, so a folder a test set to
    // mode 0 opens on the next step. Symlinks are skipped because fs::permissions follows them and
    // would change their targets.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
  WriteFileBytes(path_ / relative, content);
  return Full(relative);
}

std::string TempDir::MakeFolder(const std::string& relative) const {
  fs::create_directories(path_ / relative);
  return Full(relative);
}

void TempDir::Remove(const std::string& relative) const { fs::remove_all(path_ / relative); }

void TempDir::SetTime(const std::string& relative, std::time_t seconds, long nanoseconds) const {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // The flags are 0, so a symlink is followed. Access and modification time get the same value:
  // SetTime("a", 1000, 500) sets both to 1000 s plus 500 ns.
  if (utimensat(AT_FDCWD, Full(relative).c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + Full(relative));
  }
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
  // A bare name such as "f" has no parent, so no folder is created for it.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing fails both when the file could not be opened and when the write failed, so this one
  // check covers both cases.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  // The whole file is read in binary mode, including NUL bytes, with no newline translation.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kestrava::test
