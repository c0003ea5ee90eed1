#pragma once
#include <optional>
#include <string>

namespace kestrava {

// Letter-case conversion of remote names by the position in the case list: 0 unchanged,
// 1 upper case, 2 lower case (any other position: unchanged).
std::string ApplyNameCase(const std::string& text, int caseChoice);

// Where a local file belongs on the server.
struct RemoteTarget {
  std::string remoteDir;       // forward slashes, case-converted, the base directory included
  std::string remoteFile;      // the local name, case-converted
  std::string displayAddress;  // scheme ("ftp://" when none) + server + directory + name, for texts only
};

// Mirrors the path below localFolder under remoteDir. nullopt when the path does not lie below
// the local folder (compared without regard to case, "\" and "/" alike): such a change is left
// alone. The local folder counts as ending in the separator whether or not its text does.
std::optional<RemoteTarget> BuildRemoteTarget(const std::string& path, const std::string& localFolder,
                                              const std::string& remoteDir, const std::string& serverName,
                                              int caseChoice);

}  // namespace kestrava
