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

bool PassesIgnoreFilter(const std::string& path, const std::string& ignorePatterns) {
  const std::string comparablePath = Comparable(path);
  for (const std::string& pattern : SplitAtBlanks(ignorePatterns)) {
    if (comparablePath.find(Comparable(pattern)) != std::string::npos) return false;
  }
  return true;
}

}  // namespace kestrava
