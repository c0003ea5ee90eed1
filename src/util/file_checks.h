#pragma once
#include <string>

namespace kestrava {

// True when the name (which may hold the wildcards * and ?, or end in "/" for "every entry of
// that folder") matches at least one entry that is an ordinary file and not hidden (a name
// starting with a dot). Folders never count. Every error gives false.
bool FileExists(const std::string& name);

// True when the path names an existing, non-hidden folder, with or without a trailing
// separator. A file, an empty text or any error gives false.
bool FolderExists(const std::string& path);

}  // namespace kestrava
