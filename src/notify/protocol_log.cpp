#include "notify/protocol_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrava {

namespace {

// Control characters (and the Unicode line breaks NEL, LS, PS) become blanks: a file name or a
// server reply can never start a line of its own.
std::string OnOneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      out += ' ';
      i += 1;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += ' ';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool AppendLine(const std::string& line, const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // One write call per line, so lines of concurrent writers do not interleave.
  const std::string data = line + "\r\n";
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return (close(fd) == 0) && ok;
}

ProtocolLog::ProtocolLog(std::string path, const Clock& clock, DateTimeFormat format)
    : path_(std::move(path)), clock_(clock), format_(std::move(format)) {}

void ProtocolLog::WriteLog(const std::string& text) {
  std::lock_guard lock(mutex_);  // the clock is read under the lock too, so time stamps follow line order
  const std::string line = FormatDateTime(clock_.Now(), format_) + " " + OnOneLine(text);
  AppendLine(line, path_);  // a line that cannot be written is dropped without a word
  if (echo_) echo_(line);
}

void ProtocolLog::SetEcho(std::function<void(const std::string& line)> echo) {
  std::lock_guard lock(mutex_);
  echo_ = std::move(echo);
}

bool DeleteLogFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  if (S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR)) chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
  return unlink(path.c_str()) == 0;
}

}  // namespace kestrava
