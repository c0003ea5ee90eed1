#include "util/file_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "util/encoding.h"
#include "util/paths.h"

namespace kestrava {

namespace {

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// One character: a whole UTF-8 sequence, or a single byte where the text is not UTF-8.
std::size_t Utf8Length(const std::string& text, std::size_t pos) {
  char32_t ignored = 0;
  const std::size_t length = DecodeUtf8(text, pos, ignored);
  return length == 0 ? 1 : length;
}

// * matches any run of characters, ? exactly one character; every other character stands for itself
// (no [ ] classes, no escapes: those are legal in file names).
bool MatchesWildcards(const std::string& pattern, const std::string& name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += Utf8Length(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = starN += Utf8Length(name, starN);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsOrdinaryFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  std::string folder;
  std::string pattern;
  SplitPath(name, folder, pattern);
  if (pattern.empty()) pattern.push_back('*');  // "folder/" stands for every entry of the folder
  if (!HasWildcards(pattern)) return !IsHiddenName(pattern) && IsOrdinaryFile(name);

  const std::string listed = folder.empty() ? "." : folder;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(listed.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string entryName = entry->d_name;
    if (IsHiddenName(entryName) || !MatchesWildcards(pattern, entryName)) continue;
    if (IsOrdinaryFile(folder + entryName)) return true;
  }
  return false;
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;

  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == kSeparator) trimmed.pop_back();
  std::string folder;
  std::string name;
  SplitPath(trimmed, folder, name);
  if (name == "." || name == "..") {
    // The name of the folder itself decides, not the way the path reaches it.
    char resolved[PATH_MAX];
    if (realpath(trimmed.c_str(), resolved) == nullptr) return false;
    SplitPath(resolved, folder, name);
  }
  return !IsHiddenName(name);
}

}  // namespace kestrava
