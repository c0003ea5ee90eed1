/*
 * Finds a file of the current scan that lands on the same remote path as a vanished file once
 * letter case is ignored. RemoteKey builds the lowercased remote folder and name; Build hashes the
 * key of every current file into a sorted vector, which Find searches and rebuilds whenever it is
 * asked with another placement.
 */
#include "engine/case_collisions.h"

#include <algorithm>
#include <functional>

#include "engine/remote_target.h"
#include "util/text.h"

namespace kestrava {

std::optional<std::string> CaseCollisions::RemoteKey(const std::string& path, const RemotePlacement& placement) {
  // The server name plays no part in where the file lands.
  const auto target = BuildRemoteTarget(path, placement.localFolder, placement.remoteDir, "", placement.caseChoice);
  if (!target) return std::nullopt;
  // Lowercasing both parts is what makes Page.htm and page.htm the same key.
  return ToLowerText(target->remoteDir) + '\n' + ToLowerText(target->remoteFile);
}

void CaseCollisions::Build(const RemotePlacement& placement) {
  keyHashes_.clear();
  keyHashes_.reserve(current_.Size());
  for (std::size_t index = 0; index < current_.Size(); ++index) {
    if (const auto key = RemoteKey(std::string(current_.Path(index)), placement)) {
      keyHashes_.emplace_back(std::hash<std::string>{}(*key), static_cast<std::uint32_t>(index));
    }
  }
  std::sort(keyHashes_.begin(), keyHashes_.end());
  builtFor_ = placement;
}

std::optional<std::string_view> CaseCollisions::Find(const std::string& vanishedPath,
                                                     const RemotePlacement& placement) {
  const auto key = RemoteKey(vanishedPath, placement);
  if (!key) return std::nullopt;
  if (builtFor_ != placement) Build(placement);
  const std::uint64_t hash = std::hash<std::string>{}(*key);
  // Pairs sort by hash, then index, so (hash, 0) finds the first entry with that hash.
  auto it = std::lower_bound(keyHashes_.begin(), keyHashes_.end(), std::make_pair(hash, std::uint32_t{0}));
  for (; it != keyHashes_.end() && it->first == hash; ++it) {
    // Equal hashes are confirmed on the text itself.
    if (RemoteKey(std::string(current_.Path(it->second)), placement) == key) return current_.Path(it->second);
  }
  return std::nullopt;
}

}  // namespace kestrava
