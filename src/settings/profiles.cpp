#include "settings/profiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "util/paths.h"
#include "util/text.h"

namespace kestrava {

namespace {

bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// Like a rename on Windows: fails when the new name is taken instead of replacing that file.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: check first (a narrow race, acceptable at start-up).
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string ProfileName(const std::string& settingsFile) {
  std::string folder;
  std::string name;
  SplitPath(settingsFile, folder, name);
  // One pass from left to right, without looking again at what the removal joins together.
  const std::string lowerName = ToLowerAscii(name);
  const std::string lowerExtension = ToLowerAscii(kSettingsExtension);
  std::string result;
  std::size_t pos = 0;
  while (true) {
    const auto hit = lowerName.find(lowerExtension, pos);
    if (hit == std::string::npos) break;
    result += name.substr(pos, hit - pos);
    pos = hit + lowerExtension.size();
  }
  return result + name.substr(pos);
}

void RenameLegacySettingsFile(std::string& path) {
  if (!EndsWithIgnoreCase(path, ".INI")) return;
  const std::string newName = path.substr(0, path.size() - 4) + kSettingsExtension;
  if (RenameWithoutReplacing(path, newName)) path = newName;
}

bool HasSettingsExtension(const std::string& path) { return EndsWithIgnoreCase(path, kSettingsExtension); }

}  // namespace kestrava
