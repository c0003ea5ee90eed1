#pragma once
#include <string>
#include <vector>

namespace kestrava {

// `ftp-kestrava --headless [SETTINGSFILE]`. Exit status: 0 after SIGINT, SIGTERM, SIGHUP or
// SIGQUIT; 2 for incomplete or unreadable settings, an unusable argument, or another process
// running on the same settings file; 3 when an FTP error stopped monitoring.
// withoutDesktop: the program was built without the window and called without --headless.
int RunHeadless(const std::vector<std::string>& args, bool withoutDesktop = false);

}  // namespace kestrava
