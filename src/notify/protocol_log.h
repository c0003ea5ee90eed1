#pragma once
#include <functional>
#include <mutex>
#include <string>

#include "util/clock.h"
#include "util/local_time.h"

namespace kestrava {

// Appends the line plus CR LF; opened and closed per call; false when the line was dropped.
bool AppendLine(const std::string& line, const std::string& path);

// The protocol log: one time-stamped line per event, never failing visibly. Callable from any
// thread; lines are written whole and in call order.
class ProtocolLog {
 public:
  ProtocolLog(std::string path, const Clock& clock, DateTimeFormat format = DateTimeFormat::FromLocale());

  // Control characters in text (CR, LF, ...) become blanks, so a file name cannot forge a line.
  void WriteLog(const std::string& text);

  const std::string& Path() const { return path_; }

  // Called with every line as written (headless mode echoes it to stdout).
  void SetEcho(std::function<void(const std::string& line)> echo);

 private:
  std::string path_;
  const Clock& clock_;
  DateTimeFormat format_;
  std::mutex mutex_;
  std::function<void(const std::string&)> echo_;
};

// Resets the attributes (read-only) and deletes the file; false when it could not be deleted.
bool DeleteLogFile(const std::string& path);

}  // namespace kestrava
