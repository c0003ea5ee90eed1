/*
 * On Linux, the engine's folder watcher is always the inotify one, with default options.
 */
#if defined(__linux__)
#include "engine/folder_watcher.h"
#include "engine/folder_watcher_inotify.h"

namespace kestrava {

std::unique_ptr<FolderWatcher> CreateFolderWatcher(ProtocolLog& log) {
  return std::make_unique<InotifyFolderWatcher>(log);
}

}  // namespace kestrava
#endif
