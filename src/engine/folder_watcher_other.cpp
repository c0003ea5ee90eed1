#if !defined(__linux__)
#include "engine/folder_watcher.h"

namespace kestrava {

// No folder change notification built for this system yet: every poll lists the whole tree.
std::unique_ptr<FolderWatcher> CreateFolderWatcher(ProtocolLog& log) {
  return std::make_unique<FullScanWatcher>(
      &log,
      "Änderungsmeldungen des Systems hier nicht verfügbar – das lokale Verzeichnis wird bei jeder Abfrage "
      "ganz gelesen.");
}

}  // namespace kestrava
#endif
