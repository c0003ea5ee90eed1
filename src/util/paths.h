#pragma once
#include <string>
#include <vector>

namespace kestrava {

// The host's folder separator ("/" here); "\" is accepted as the same character wherever a
// stored path or pattern is compared, so profiles written on Windows keep working.
inline constexpr char kSeparator = '/';

// $HOME, or the user's home folder from the password database when HOME is unset.
std::string HomeFolder();

// A leading "~" or "~/" (after blanks) stands for the home folder, as in a shell: "~/web" becomes
// HomeFolder() + "/web". "~name" and a "~" further on stay as they are.
std::string ExpandHomePrefix(const std::string& path);

// The folder that holds the running executable, ending in a separator.
std::string ExecutableFolder();

// The program folder for writable files (default settings file, protocol log): the
// executable's folder when it is writable, else $XDG_DATA_HOME/FTP-Kestrava/ (created on
// demand). Always ends in a separator.
std::string AppFolder();
// The same decision for a given executable folder.
std::string AppFolderFor(const std::string& executableFolder);

// Folders searched, in order, for help pages and cue files: AppFolder(), the executable's
// folder, then the installed data folder (<prefix>/share/ftp-kestrava/). No duplicates.
std::vector<std::string> DataFolders();

// Creates the folder and every missing parent (mkdir -p); true when the folder exists afterwards.
bool CreateFolders(const std::string& folder, unsigned mode = 0755);

// Appends the separator unless the path already ends in one. An empty path gives "/".
std::string WithTrailingSeparator(const std::string& path);

// Splits at the last separator: folder keeps the separator, name is the rest. Without a
// separator the name is the whole path and folder is left as the caller passed it.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// mode 0: every "/" becomes "\"; mode 1: every "\" becomes "/"; other modes: unchanged.
std::string ConvertSlashes(const std::string& text, int mode);

// Treats "\" as "/" so that paths and patterns written on Windows compare with ours.
std::string NormalizeSeparators(const std::string& text);

}  // namespace kestrava
