#include "engine/filters.h"

#include "util/paths.h"
#include "util/text.h"

namespace kestrava {

namespace {

// One form for comparing: separators unified, letters lowered (also beyond ASCII, as ä/Ä).
std::string Comparable(const std::string& text) { return ToLowerText(NormalizeSeparators(text)); }

bool EndsWithEntry(const std::string& path, const std::string& entry) {
  // A path shorter than the entry is compared whole, and so never matches.
  if (entry.size() > path.size()) return false;
  return path.compare(path.size() - entry.size(), entry.size(), entry) == 0;
}

bool MatchesAnySuffix(const std::string& comparablePath, const std::string& types) {
  for (const std::string& entry : SplitAtBlanks(types)) {
    if (EndsWithEntry(comparablePath, Comparable(entry))) return true;
  }
  return false;
}

}  // namespace

bool IsTransferType(const std::string& path, const std::string& textTypes, const std::string& binaryTypes,
                    bool& isBinary) {
  const std::string comparablePath = Comparable(path);
  if (MatchesAnySuffix(comparablePath, textTypes)) {
    isBinary = false;
    return true;
  }
  if (MatchesAnySuffix(comparablePath, binaryTypes)) {
    isBinary = true;
    return true;
  }
  return false;
}

namespace {

// The part of path below folder with its leading separator; the whole path when it is not below.
std::string PathBelowFolder(const std::string& path, const std::string& folder) {
  const std::string normalPath = NormalizeSeparators(path);
  std::string normalFolder = NormalizeSeparators(folder);
  while (!normalFolder.empty() && normalFolder.back() == '/') normalFolder.pop_back();
  if (normalFolder.empty() || !normalPath.starts_with(normalFolder) || normalPath.size() == normalFolder.size() ||
      normalPath[normalFolder.size()] != '/') {
    return path;
  }
  // Keeps the separator that leads into the watched folder, so "\tmp" still matches "/tmp/x".
  return path.substr(normalFolder.size());
}

}  // namespace

bool PassesIgnoreFilter(const std::string& path, const std::string& watchedFolder, const std::string& ignorePatterns) {
  const std::string comparablePath = Comparable(PathBelowFolder(path, watchedFolder));
  for (const std::string& pattern : SplitAtBlanks(ignorePatterns)) {
    if (comparablePath.find(Comparable(pattern)) != std::string::npos) return false;
  }
  return true;
}

}  // namespace kestrava
