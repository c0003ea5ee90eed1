#pragma once
#include <string>
#include <vector>

namespace kestrava {

// The first help page that exists: in each folder in turn, the eight candidates index.htm,
// index.html, hilfe.htm, hilfe.html, then the same four in its subfolder "hilfe". Empty when
// there is none.
std::string FindHelpFile(const std::vector<std::string>& folders);

// The cue file "<cueName>.WAV" in the first folder that has it, the name matched without regard
// to case on a case-sensitive file system. Empty when there is none.
std::string FindCueFile(const std::vector<std::string>& folders, const std::string& cueName);

// The cues the program plays.
inline constexpr const char* kCueNames[] = {"hit", "upl", "del", "err"};

// Where this program finds its help page and cues, for --version: one German line each.
std::string DataFilesReport(const std::vector<std::string>& folders);

}  // namespace kestrava
