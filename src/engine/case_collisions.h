#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_list.h"

namespace kestrava {

// What decides a file's remote path; read from the settings when a question is asked.
struct RemotePlacement {
  std::string localFolder;
  std::string remoteDir;
  int caseChoice = 0;
  bool operator==(const RemotePlacement&) const = default;
};

// Answers "does a file of the current scan land on the same remote path, ignoring letter
// case?" for a vanished file, so that a case-only rename (Page.htm -> page.htm), or two names
// the case conversion merges, does not delete on the server what the upload pass just put there.
// The remote paths of the scan are worked out only when the first question comes, and again
// when the placement settings changed in between.
class CaseCollisions {
 public:
  explicit CaseCollisions(const FileList& current) : current_(current) {}

  // The current file sharing the vanished path's remote path, if any.
  std::optional<std::string_view> Find(const std::string& vanishedPath, const RemotePlacement& placement);

 private:
  static std::optional<std::string> RemoteKey(const std::string& path, const RemotePlacement& placement);
  void Build(const RemotePlacement& placement);

  const FileList& current_;
  std::optional<RemotePlacement> builtFor_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyHashes_;  // sorted by hash
};

}  // namespace kestrava
