#pragma once
#include <string>
#include <vector>

namespace kestrava {

class MessageBoxes;

// The first help page that exists: in each folder in turn, the eight candidates index.htm,
// index.html, hilfe.htm, hilfe.html, then the same four in its subfolder "hilfe". Empty when
// there is none.
std::string FindHelpFile(const std::vector<std::string>& folders);

// Opens the help page in the browser, or says that there is none.
void ShowHelp(const std::vector<std::string>& folders, MessageBoxes& boxes);

inline constexpr const char* kHelpNotFound = "Die Online-Hilfe konnte leider nicht gefunden werden ...";

}  // namespace kestrava
