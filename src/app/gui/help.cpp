/*
 * Opens the first help page found in the given folders, or shows a box saying there is none.
 */
#include "app/gui/help.h"

#include "app/gui/log_commands.h"
#include "app/gui/message_boxes.h"
#include "util/file_checks.h"
#include "util/paths.h"

namespace kestrava {

void ShowHelp(const std::vector<std::string>& folders, MessageBoxes& boxes) {
  const std::string page = FindHelpFile(folders);
  if (page.empty()) {
    boxes.Information(QString::fromUtf8(kHelpNotFound));
    return;
  }
  ShellOpen(page);
}

}  // namespace kestrava
