#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/atomic_file.h"

namespace kestrava {

// A settings file with the semantics of the Windows profile-string functions: section and key
// names match without regard to case, values are trimmed, unknown lines are kept, a key is
// updated in place or appended to its section, a missing section is created at the end.
// Lines end in CR LF when written; LF and CR LF are both read.
class IniFile {
 public:
  // Reads the file; a missing or unreadable file gives an empty document.
  static IniFile Load(const std::string& path);

  // For a save that keeps what it does not know: a missing file gives an empty document, but a
  // file that exists and cannot be read gives nothing, so it is never replaced by our keys alone.
  static std::optional<IniFile> LoadForUpdate(const std::string& path);

  std::string Read(const std::string& section, const std::string& key, const std::string& fallback) const;
  // Whether a section of that name stands in the document (any case).
  bool HasSection(const std::string& section) const;

  void Write(const std::string& section, const std::string& key, const std::string& value);

  // Writes the whole document once, atomically (temporary file, then rename). False on failure;
  // the old file is then untouched.
  bool Save(const std::string& path) const;
  // The same, with a hook between writing the temporary file and renaming it (a test seam).
  bool Save(const std::string& path, const BeforeReplaceHook& beforeReplace) const;

  std::string Serialize() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace kestrava
