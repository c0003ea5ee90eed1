/*
 * Finds the help page and the sound cues in an ordered list of folders, and reports where it found
 * them. FindHelpFile and FindCueFile each return the first match in folder order, or an empty
 * string. DataFilesReport calls both, looking up every cue in kCueNames, and joins the results
 * into two German lines.
 */
#include "app/cli/data_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/file_checks.h"
#include "util/paths.h"
#include "util/text.h"

namespace kestrava {

namespace {

// Only a regular file that this process may read counts, so a directory or an unreadable file with
// the right name is passed over.
bool IsReadableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace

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

std::string FindCueFile(const std::vector<std::string>& folders, const std::string& cueName) {
  // For "hit" the wanted name is "hit.wav". The exact name "hit.WAV" is tried first; then the
  // folder is scanned and every entry is lower-cased, so "Hit.Wav" matches as well.
  const std::string wanted = ToLowerAscii(cueName + ".WAV");
  for (const auto& folder : folders) {
    const std::string base = WithTrailingSeparator(folder);
    if (IsReadableFile(base + cueName + ".WAV")) return base + cueName + ".WAV";
    DIR* dir = opendir(base.c_str());
    // A folder that cannot be opened is skipped, not treated as an error.
    if (dir == nullptr) continue;
    std::string found;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (ToLowerAscii(name) == wanted && IsReadableFile(base + name)) {
        found = base + name;
        break;
      }
    }
    // The handle is closed before the found file is returned, so each folder opened is released.
    closedir(dir);
    if (!found.empty()) return found;
  }
  return {};
}

std::string DataFilesReport(const std::vector<std::string>& folders) {
  std::string searched;
  // The folders, joined with commas, appear only in the message for a missing help page.
  for (const auto& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
  const std::string help = FindHelpFile(folders);
  std::string report = "Hilfe: " + (help.empty() ? "nicht gefunden (gesucht in " + searched + ")" : help) + "\n";
  std::string cues;
  for (const char* cue : kCueNames) {
    const std::string file = FindCueFile(folders, cue);
    // A cue that is not found is reported by the name it was searched under, such as "err.WAV
    // nicht gefunden".
    cues += (cues.empty() ? "" : ", ") + (file.empty() ? std::string(cue) + ".WAV nicht gefunden" : file);
  }
  return report + "Klänge: " + cues + "\n";
}

}  // namespace kestrava
