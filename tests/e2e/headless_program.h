#pragma once
// Runs the headless program as a user or a script would: copied into a folder of its own (its
// program folder, where it finds its settings file and writes its log), stdin from nowhere or
// from a pseudo terminal, stdout and stderr into files the test reads.
#include <fcntl.h>
#include <poll.h>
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

// How the program is started; everything left out is as a script would start it.
struct StartOptions {
  bool withTerminal = false;                        // stdin a pseudo terminal (answered through Answer())
  std::optional<std::string> input = std::nullopt;  // else stdin reads this text (else /dev/null)
  int stdoutFd = -1;                                // else stdout goes to a file (Stdout())
  bool withoutDisplay = false;                      // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset
  std::vector<std::string> env = {};                // more NAME=VALUE for the program's environment
};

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
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    StartOptions options;
    options.withTerminal = withTerminal;
    StartCommand(all, options);
  }

  // Starts the program with exactly these arguments.
  void StartCommand(const std::vector<std::string>& args, const StartOptions& options) {
    std::string slaveName;
    if (options.withTerminal) {
      ptyMaster_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (ptyMaster_ < 0 || grantpt(ptyMaster_) != 0 || unlockpt(ptyMaster_) != 0) {
        throw std::runtime_error("no pseudo terminal");
      }
      slaveName = ptsname(ptyMaster_);
    }
    std::vector<std::string> argv;
    if (options.withoutDisplay || !options.env.empty()) argv = {"/usr/bin/env"};
    if (options.withoutDisplay) {
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) argv.insert(argv.end(), {"-u", name});
    }
    argv.insert(argv.end(), options.env.begin(), options.env.end());
    argv.push_back(Program().string());
    argv.insert(argv.end(), args.begin(), args.end());
    std::string inputFile = "/dev/null";
    if (options.withTerminal) {
      inputFile = slaveName;
    } else if (options.input) {
      inputFile = (folder_ / "stdin.txt").string();
      std::ofstream(inputFile, std::ios::binary) << *options.input;
    }
    // Everything the child needs is made before fork: a child of a threaded process may only
    // make async-signal-safe calls before exec.
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    const int in = open(inputFile.c_str(), O_RDWR | O_NOCTTY);
    const int out = options.stdoutFd >= 0 ? dup(options.stdoutFd)
                                          : open((folder_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

  // Runs the program with these arguments to its end; its exit status (nullopt: still running
  // after limit).
  std::optional<int> Run(const std::vector<std::string>& args, const StartOptions& options = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    StartCommand(args, options);
    return WaitForExit(limit);
  }

  // What the program wrote on the terminal (prompts, echo), read without waiting.
  std::string TerminalOutput() {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd fd{ptyMaster_, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) break;
      const ssize_t got = read(ptyMaster_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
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

  pid_t Pid() const { return pid_; }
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
