#pragma once
#include <string>
#include <vector>

#include "app/cli/data_files.h"  // FindHelpFile

namespace kestrava {

class MessageBoxes;

// Opens the help page in the browser, or says that there is none.
void ShowHelp(const std::vector<std::string>& folders, MessageBoxes& boxes);

inline constexpr const char* kHelpNotFound = "Die Online-Hilfe konnte leider nicht gefunden werden ...";

}  // namespace kestrava
