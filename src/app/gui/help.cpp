#include "app/gui/help.h"

#include "app/gui/log_commands.h"
#include "app/gui/message_boxes.h"
#include "util/file_checks.h"
#include "util/paths.h"

namespace kestrava {

std::string FindHelpFile(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    // Nested choices, outermost first: subfolder, base name, extension with or without "l".
    for (const char* subFolder : {"", "hilfe/"}) {
      for (const char* base : {"index", "hilfe"}) {
        for (const char* extension : {".htm", ".html"}) {
          const std::string candidate = WithTrailingSeparator(folder) + subFolder + base + extension;
          if (FileExists(candidate)) return candidate;
        }
      }
    }
  }
  return {};
}

void ShowHelp(const std::vector<std::string>& folders, MessageBoxes& boxes) {
  const std::string page = FindHelpFile(folders);
  if (page.empty()) {
    boxes.Information(QString::fromUtf8(kHelpNotFound));
    return;
  }
  ShellOpen(page);
}

}  // namespace kestrava
