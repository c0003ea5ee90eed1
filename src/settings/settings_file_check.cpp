/*
 * Checks a settings file step by step: open with POSIX calls, read every byte, reject NUL bytes,
 * then load it as an IniFile and look for a [Common] section. The first failing step picks the
 * German message returned.
 */
#include "settings/settings_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/ini_file.h"

namespace kestrava {

std::optional<std::string> SettingsFileProblem(const std::string& path) {
  const std::string named = "Die Einstellungsdatei »" + path + "«";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return named + " wurde nicht gefunden.";
    if (errno == EACCES) return named + " kann nicht gelesen werden (keine Leseberechtigung).";
    return named + " kann nicht gelesen werden.";
  }
  struct stat info {};
  std::string content;
  // A directory or device counts as unreadable and is not read.
  bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[8192];
  while (readable) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero bytes is end of file and success; a negative count is a read error.
      readable = got == 0;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (!readable) return named + " kann nicht gelesen werden.";
  if (content.find('\0') != std::string::npos) return named + " ist keine Einstellungsdatei (sie enthält Binärdaten).";
  // The file is read a second time here; should that fail, Load gives an empty document and the
  // message names the missing [Common].
  if (!IniFile::Load(path).HasSection("Common")) {
    return named + " ist keine Einstellungsdatei von FTP-Kestrava (der Abschnitt [Common] fehlt).";
  }
  return std::nullopt;
}

bool HasControlCharacters(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab counts as a control character; bytes from 0x80 up, as in UTF-8 or Windows-1252 text,
    // pass.
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace kestrava
