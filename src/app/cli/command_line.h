#pragma once
#include <string>
#include <vector>

namespace kestrava {

// Exit statuses of the program, as --help lists them.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitUnusable = 2;   // settings, arguments, no display, already running
inline constexpr int kExitErrorStop = 3;  // headless: an FTP error stopped monitoring

// The German usage text for --help: every option, the names --einrichten knows, exit statuses.
std::string UsageText();

// "FTP-Kestrava 1.5.0" for --version.
std::string VersionLine();

// Whether the window program has somewhere to show itself: an X or Wayland display, or a Qt
// platform chosen on purpose (e.g. offscreen). Looked up without touching Qt.
bool DisplayAvailable(const std::vector<std::string>& args);

// What the window program says on stderr when there is no display.
std::string NoDisplayMessage();

}  // namespace kestrava
