/*
 * Logs the reason, if one was given, whenever a session is armed.
 */
#include "engine/folder_watcher.h"

namespace kestrava {

void FullScanWatcher::Arm(const std::string&) {
  if (log_ != nullptr && !reason_.empty()) log_->WriteLog(reason_);
}

}  // namespace kestrava
