#include "settings/autostart.h"

#include <filesystem>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "settings/profiles.h"
#include "util/atomic_file.h"
#include "util/paths.h"
#include "util/scrambler.h"

namespace kestrava {

namespace {

constexpr const char* kSettingsKey = "X-FTP-Kestrava-Settings";

// Escapes of a desktop-entry string value: backslash, line breaks, tabs, and a leading blank that a
// reader would otherwise trim.
std::string EscapeString(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case ' ':
        out += (i == 0) ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeString(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += text[i];
    }
  }
  return out;
}

// One argument of an Exec line: always in double quotes, with ", `, $ and \ escaped by a backslash,
// and % doubled so the launcher never sees a field code. The result still needs EscapeString.
std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// FNV-1a: a stable file name per settings path (std::hash may differ between builds).
std::uint64_t StableHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The settings path an entry file records, if it is one of ours.
std::optional<std::string> RecordedSettingsPath(const std::string& entryPath) {
  std::ifstream in(entryPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool inMainGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != kSettingsKey) continue;
    const auto valueStart = line.find_first_not_of(' ', equals + 1);
    return UnescapeString(valueStart == std::string::npos ? "" : line.substr(valueStart));
  }
  return std::nullopt;
}

bool IsLegacyName(const std::string& valueName) { return valueName == kProgramName; }

}  // namespace

XdgAutostartStore::XdgAutostartStore(std::string program) : program_(std::move(program)) {}

std::string XdgAutostartStore::AutostartFolder() {
  std::string configHome;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    configHome = xdg;
  } else {
    configHome = WithTrailingSeparator(HomeFolder()) + ".config";
  }
  return WithTrailingSeparator(configHome) + "autostart/";
}

std::string XdgAutostartStore::EntryPath(const std::string& valueName) const {
  if (IsLegacyName(valueName)) return AutostartFolder() + kProgramName + ".desktop";
  return AutostartFolder() + kProgramName + "-" + HexDigits(static_cast<long long>(StableHash(valueName) >> 4), 15) +
         ".desktop";
}

namespace {

// A log-on start has no meaningful working folder, so a relative settings path would not be found.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

void XdgAutostartStore::AddRunEntry(const std::string& valueName, const std::string& settingsFile) {
  const std::string content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      EscapeString(std::string(kProgramName) + " (" + ProfileName(settingsFile) + ")") +
      "\n"
      "Comment=Spiegelt ein lokales Verzeichnis auf einen FTP-Server\n"
      "Exec=" +
      EscapeString(QuoteExecArgument(program_) + " " + QuoteExecArgument(AbsolutePath(settingsFile))) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n" +
      kSettingsKey + "=" + EscapeString(valueName) + "\n";
  if (!CreateFolders(AutostartFolder(), 0700)) return;
  WriteFileAtomically(EntryPath(valueName), content);
}

void XdgAutostartStore::RemoveRunEntry(const std::string& valueName) {
  // An entry of the same file name that records another settings file is not ours to remove.
  if (!IsLegacyName(valueName) && !RunEntryExists(valueName)) return;
  unlink(EntryPath(valueName).c_str());
}

bool XdgAutostartStore::RunEntryExists(const std::string& valueName) const {
  const std::string entryPath = EntryPath(valueName);
  if (IsLegacyName(valueName)) return access(entryPath.c_str(), F_OK) == 0;
  return RecordedSettingsPath(entryPath) == valueName;
}

}  // namespace kestrava
