/*
 * Works out the home, executable and data folders and handles path text. AppFolderFor picks the
 * executable folder when it is writable and otherwise builds and creates a folder under the XDG
 * data home. DataFolders lists that choice, the executable folder and the installed data folder.
 * SplitPath and WithTrailingSeparator supply the string handling the others use.
 */
#include "util/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace kestrava {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // Falls back to the password database, then to /tmp when no home is known at all.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/tmp";
}

std::string ExpandHomePrefix(const std::string& path) {
  const size_t start = path.find_first_not_of(" \t");
  if (start == std::string::npos || path[start] != '~') return path;
  const size_t after = start + 1;
  // Leading blanks before the '~' are dropped on expansion: "  ~/web" gives home + "/web".
  if (after < path.size() && path[after] != '/') return path;
  std::string home = HomeFolder();
  // "~/web" and a home of "/" must not give "//web".
  if (after < path.size() && path[after] == '/' && !home.empty() && home.back() == '/') home.pop_back();
  return home + path.substr(after);
}

namespace {

bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

bool CreateFolders(const std::string& folder, unsigned mode) {
  // pos starts at 1 so a leading "/" is never created on its own: "/a/b" tries "/a" then "/a/b",
  // and EEXIST from a part that already exists is not an error.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      const std::string part = folder.substr(0, pos);
      if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat info {};
  // The final stat confirms the result, since EEXIST is also returned when a part exists as a
  // plain file; an empty path fails here.
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return "./";
  buffer.resize(static_cast<std::size_t>(length));
  std::string folder;
  std::string name;
  SplitPath(buffer, folder, name);
  return folder.empty() ? "./" : folder;
}

std::string AppFolder() { return AppFolderFor(ExecutableFolder()); }

std::string AppFolderFor(const std::string& executableFolder) {
  if (IsWritableFolder(executableFolder)) return executableFolder;
  // An installed program: its folder belongs to root, so writable files go to the user's data folder.
  std::string dataHome;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification requires.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    dataHome = HomeFolder() + "/.local/share";
  }
  const std::string folder = WithTrailingSeparator(dataHome) + "FTP-Kestrava/";
  CreateFolders(folder);
  return folder;
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  for (const std::string& folder :
       {AppFolder(), ExecutableFolder(), WithTrailingSeparator(KESTRAVA_INSTALLED_DATA_DIR)}) {
    // Duplicates are removed while each first occurrence keeps its place, so the search order
    // stays AppFolder first.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

std::string WithTrailingSeparator(const std::string& path) {
  if (!path.empty() && path.back() == kSeparator) return path;
  return path + kSeparator;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const auto last = path.rfind(kSeparator);
  if (last == std::string::npos) {
    name = path;
    return;
  }
  // Example: "/a/b.txt" gives folder "/a/" and name "b.txt".
  folder = path.substr(0, last + 1);
  name = path.substr(last + 1);
}

std::string ConvertSlashes(const std::string& text, int mode) {
  std::string out = text;
  if (mode == 0) {
    std::replace(out.begin(), out.end(), '/', '\\');
  } else if (mode == 1) {
    std::replace(out.begin(), out.end(), '\\', '/');
  }
  return out;
}

std::string NormalizeSeparators(const std::string& text) { return ConvertSlashes(text, 1); }

}  // namespace kestrava
