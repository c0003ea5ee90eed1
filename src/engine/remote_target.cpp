#include "engine/remote_target.h"

#include "util/paths.h"
#include "util/server_address.h"
#include "util/text.h"

namespace kestrava {

std::string ApplyNameCase(const std::string& text, int caseChoice) {
  switch (caseChoice) {
    case 1:
      return ToUpperText(text);
    case 2:
      return ToLowerText(text);
    default:
      return text;
  }
}

namespace {

bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size()) return false;
  return ToLowerText(NormalizeSeparators(path.substr(0, folder.size()))) == ToLowerText(NormalizeSeparators(folder));
}

}  // namespace

std::optional<RemoteTarget> BuildRemoteTarget(const std::string& path, const std::string& localFolder,
                                              const std::string& remoteDir, const std::string& serverName,
                                              int caseChoice) {
  // Without a separator at its end, "/web" would claim "/web2/x.htm" and mirror "/" as a folder.
  const std::string folder = NormalizeSeparators(localFolder).ends_with('/') ? localFolder : localFolder + kSeparator;
  if (!StartsWithFolder(path, folder)) return std::nullopt;

  std::string folderPart;
  std::string name;
  SplitPath(path, folderPart, name);
  const std::string relativeFolder = folderPart.size() > folder.size() ? folderPart.substr(folder.size()) : "";
  const std::string separator = (remoteDir != "/" && !relativeFolder.empty()) ? "/" : "";

  RemoteTarget target;
  target.remoteFile = ApplyNameCase(name, caseChoice);
  // Only the configured directory may hold Windows separators. Below the watched folder a "\" is part
  // of a folder's name: turned into "/" it would send the folder "a\b" to the remote "a/b/", where a
  // deletion would hit the mirror of a different local file.
  target.remoteDir = ApplyNameCase(ConvertSlashes(remoteDir, 1) + separator + relativeFolder, caseChoice);
  const std::string& dir = target.remoteDir;
  target.displayAddress = ServerDisplayName(serverName) + (dir.empty() || dir.front() != '/' ? "/" : "") + dir +
                          (dir.empty() || dir.back() != '/' ? "/" : "") + target.remoteFile;
  return target;
}

}  // namespace kestrava
