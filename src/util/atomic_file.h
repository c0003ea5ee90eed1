#pragma once
#include <functional>
#include <string>

namespace kestrava {

// Called after the new content is written and synced to a temporary file beside the target, just
// before it replaces the target. Returning false abandons the save at that point (tests use it to
// stand for a crash or a full disk between writing and renaming).
using BeforeReplaceHook = std::function<bool(const std::string& temporaryPath)>;

// Replaces the file's content all at once: a temporary file in the same folder is written, synced and
// renamed over the target, so a crash leaves either the old or the new content, never a part. A
// symbolic link is followed, an existing file keeps its permissions, a new one is private (0600).
// An existing file the user cannot write is refused, as an in-place write would be. False on any
// failure; the target is then unchanged and the temporary file removed.
bool WriteFileAtomically(const std::string& path, const std::string& content,
                         const BeforeReplaceHook& beforeReplace = nullptr);

}  // namespace kestrava
