/*
 * Keeps a settings file as its raw lines, so comments, unknown keys and spacing survive a load and
 * save. LoadForUpdate reads the bytes and splits them at LF, dropping one CR before each break;
 * Load turns any failure into an empty document. Read, HasSection and Write parse the stored lines
 * afresh on every call through SectionName and KeyValue, matching names without regard to case.
 * Serialize joins the lines with CR LF, and Save hands that text to WriteFileAtomically.
 */
#include "settings/ini_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

#include "util/text.h"

namespace kestrava {

namespace {

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Blanks and tabs only; a line of nothing but those gives the empty text.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line without a possible byte order mark in front (only the first line of a file can have one).
std::string Content(const std::string& line) { return line.starts_with(kUtf8Bom) ? line.substr(3) : line; }

std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(Content(line));
  // Any trimmed line starting with '[' is a header.
  if (trimmed.empty() || trimmed[0] != '[') return std::nullopt;
  const auto close = trimmed.find(']');
  // Text after ']' is ignored and a missing ']' takes the rest of the line, so "[A] x" and "[A"
  // both name "A".
  return Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsComment(const std::string& trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

// Key and value of a "key=value" line; comments and lines without "=" have none.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& line) {
  const std::string trimmed = Trim(Content(line));
  if (IsComment(trimmed)) return std::nullopt;
  // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c".
  const auto equals = trimmed.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string value = Trim(trimmed.substr(equals + 1));
  // The profile-string functions drop one pair of enclosing quotes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    // A lone quote or mismatched quotes stay as they are, since both ends must hold the same quote
    // character.
    value = value.substr(1, value.size() - 2);
  }
  return std::make_pair(Trim(trimmed.substr(0, equals)), value);
}

// A value or name must stay on its line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Without this, a value holding a line break would serialize as extra lines and could add a
    // key or section of its own.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

IniFile IniFile::Load(const std::string& path) { return LoadForUpdate(path).value_or(IniFile{}); }

std::optional<IniFile> IniFile::LoadForUpdate(const std::string& path) {
  IniFile file;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is a new, empty document; any other open error, such as no permission, gives
    // nullopt.
    if (errno == ENOENT) return file;
    return std::nullopt;
  }
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error after opening also gives nullopt rather than a partial document.
  if (in.bad()) return std::nullopt;
  std::size_t start = 0;
  // A final LF adds no empty last line and an empty file gives no lines: "a\r\nb\n" gives "a" and
  // "b".
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    file.lines_.push_back(std::move(line));
    start = end + 1;
  }
  return file;
}

std::string IniFile::Read(const std::string& section, const std::string& key, const std::string& fallback) const {
  bool inSection = false;
  bool sectionSeen = false;
  for (const std::string& line : lines_) {
    if (const auto name = SectionName(line)) {
      // Stops at the header after the first matching section, even when it repeats the name; lines
      // before any header are never read, and the first matching key wins.
      if (sectionSeen) break;  // only the first section of that name counts
      inSection = EqualsIgnoreCase(*name, Trim(section));
      sectionSeen = inSection;
      continue;
    }
    if (!inSection) continue;
    if (const auto entry = KeyValue(line); entry && EqualsIgnoreCase(entry->first, Trim(key))) return entry->second;
  }
  return fallback;
}

bool IniFile::HasSection(const std::string& section) const {
  for (const std::string& line : lines_) {
    if (const auto name = SectionName(line); name && EqualsIgnoreCase(*name, Trim(section))) return true;
  }
  return false;
}

// The first section of that name (any case) takes the key; without one, a header and the key go at
// the end, with no blank line before them.
void IniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
  const std::string wantedSection = Trim(OneLine(section));
  const std::string wantedKey = Trim(OneLine(key));
  const std::string cleanValue = OneLine(value);

  std::size_t header = lines_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (const auto name = SectionName(lines_[i]); name && EqualsIgnoreCase(*name, wantedSection)) {
      header = i;
      break;
    }
  }
  if (header == lines_.size()) {
    lines_.push_back("[" + wantedSection + "]");
    lines_.push_back(wantedKey + "=" + cleanValue);
    return;
  }

  std::size_t lastFilled = header;
  std::size_t i = header + 1;
  // Only the first matching key in the section is updated; the scan ends at the next header.
  for (; i < lines_.size() && !SectionName(lines_[i]); ++i) {
    if (const auto entry = KeyValue(lines_[i]); entry && EqualsIgnoreCase(entry->first, wantedKey)) {
      lines_[i] = entry->first + "=" + cleanValue;  // the file's own spelling of the key stays
      return;
    }
    // Comment lines count as content here, so a new key goes after a trailing comment.
    if (!Trim(lines_[i]).empty()) lastFilled = i;
  }
  // After the section's last line with content, so blank lines before the next section stay there.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), wantedKey + "=" + cleanValue);
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    // Every line, the last included, ends in CR LF; an empty document serializes to the empty
    // text.
    out += "\r\n";
  }
  return out;
}

bool IniFile::Save(const std::string& path) const { return Save(path, nullptr); }

bool IniFile::Save(const std::string& path, const BeforeReplaceHook& beforeReplace) const {
  return WriteFileAtomically(path, Serialize(), beforeReplace);
}

}  // namespace kestrava
