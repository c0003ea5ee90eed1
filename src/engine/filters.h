#pragma once
#include <string>

namespace kestrava {

// Admits a path by the end of its text: each blank-separated entry of textTypes, then of
// binaryTypes, is compared with the same number of characters at the end of the path, without
// regard to case and with "\" and "/" as the same character. The first match decides: isBinary is
// set to false for a text type and true for a binary type, and the result is true. Without a
// match the result is false and isBinary keeps its value. A path shorter than an entry is
// compared whole.
bool IsTransferType(const std::string& path, const std::string& textTypes, const std::string& binaryTypes,
                    bool& isBinary);

// False when any blank-separated entry of ignorePatterns occurs in the part of the path below
// the watched folder, taken with its leading separator ("/tmp/x.htm" for "/srv/site/tmp/x.htm"
// below "/srv/site/"), searched without regard to case and with "\" and "/" as the same
// character. The watched folder's own path never counts: a folder below /tmp is mirrored. A
// path outside the watched folder is searched whole.
bool PassesIgnoreFilter(const std::string& path, const std::string& watchedFolder, const std::string& ignorePatterns);

}  // namespace kestrava
