#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_list.h"

namespace kestrava {

// The settings a mirror depends on. A baseline recorded under other values says nothing about
// what is on the server now, so it is only used while these are the same.
struct MirrorSettings {
  std::string server;  // with any scheme, as typed
  std::string user;
  std::string remoteDir;
  std::string localFolder;
  int caseChoice = 0;
  bool noSubfolders = false;
  bool operator==(const MirrorSettings&) const = default;
};

// A listed folder and the file system it was on.
struct FolderDevice {
  std::string path;  // ends in the separator
  std::uint64_t device = 0;
  bool operator==(const FolderDevice&) const = default;
};

// A transfer that failed and is still to be done. The local state is the one seen at the failure
// (an upload), so a file changed again is tried at once instead of waiting for its turn.
struct PendingTransfer {
  std::string path;
  bool deletion = false;
  std::uint32_t failures = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t size = 0;
  bool operator==(const PendingTransfer&) const = default;
};

// What the server is known to hold: the files as last mirrored (with the previous state of a
// file whose transfer failed), the folders' file systems, and the transfers still owed.
struct Baseline {
  MirrorSettings settings;
  FileList files;
  std::vector<FolderDevice> folders;
  std::vector<PendingTransfer> pending;
};

}  // namespace kestrava
