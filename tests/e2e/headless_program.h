#pragma once
// Runs the headless program as a user or a script would: copied into a folder of its own (its
// program folder, where it finds its settings file and writes its log), stdin from nowhere or
// from a pseudo terminal, stdout and stderr into files the test reads.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrava::test {

// Waits, checking every 50 ms, until done() holds or the limit has passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeadlessProgram {
 public:
  // Copies the built program into folder.
  explicit HeadlessProgram(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::copy_file(KESTRAVA_PROGRAM, Program(), std::filesystem::copy_options::overwrite_existing);
  }
  ~HeadlessProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (ptyMaster_ >= 0) close(ptyMaster_);
  }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  std::filesystem::path Program() const { return folder_ / "ftp-kestrava"; }
  std::filesystem::path LogFile() const { return folder_ / "FTP-Kestrava-Protokoll.txt"; }
  std::filesystem::path DefaultSettingsFile() const { return folder_ / "FTP-Kestrava.FtpKV"; }

  // Starts `ftp-kestrava --headless [args]`; with a terminal, stdin is a pseudo terminal the test
  // answers through Answer(), else it is /dev/null.
  void Start(const std::vector<std::string>& args = {}, bool withTerminal = false) {
    std::string slaveName;
    if (withTerminal) {
      ptyMaster_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (ptyMaster_ < 0 || grantpt(ptyMaster_) != 0 || unlockpt(ptyMaster_) != 0) {
        throw std::runtime_error("no pseudo terminal");
      }
      slaveName = ptsname(ptyMaster_);
    }
    std::vector<std::string> argv = {Program().string(), "--headless"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Everything the child needs is made before fork: a child of a threaded process may only
    // make async-signal-safe calls before exec.
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    const int in = open(withTerminal ? slaveName.c_str() : "/dev/null", O_RDWR | O_NOCTTY);
    const int out = open((folder_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((folder_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the program's files");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setsid();
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(in);
    close(out);
    close(err);
  }

  // The exit status once the program has ended by itself within limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<int> status;
    WaitUntil(
        [&] {
          int raw = 0;
          if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
          pid_ = -1;
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return true;
        },
        limit);
    return status;
  }

  std::optional<int> Signal(int signal) {
    kill(pid_, signal);
    return WaitForExit();
  }

  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  void Answer(const std::string& line) {
    const std::string text = line + "\n";
    if (write(ptyMaster_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("could not answer");
    }
  }

  std::string Stdout() const { return FileText(folder_ / "stdout.txt"); }
  std::string Stderr() const { return FileText(folder_ / "stderr.txt"); }

  // The log's lines without their time stamp (date and time of day, each without blanks).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(FileText(LogFile()));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto first = line.find(' ');
      const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
      lines.push_back(second == std::string::npos ? "" : line.substr(second + 1));
    }
    return lines;
  }
  bool LogHas(const std::string& text) const {
    for (const auto& line : LogLines()) {
      if (line == text) return true;
    }
    return false;
  }
  bool LogHasPrefix(const std::string& prefix) const {
    for (const auto& line : LogLines()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int ptyMaster_ = -1;
};

}  // namespace kestrava::test
