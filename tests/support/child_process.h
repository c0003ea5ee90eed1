#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrava::test {

// A program started for a test in a process group of its own. Its stdout is a pipe the test reads
// line by line; stderr goes to a file (for the failure message). The destructor ends the whole group
// (SIGTERM, then SIGKILL) and reaps it, also when the test failed; should the test process itself
// die, the kernel kills the child (PR_SET_PDEATHSIG).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& stderrFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of stdout without its line end; nullopt at end of output or after `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
  bool Running();
  pid_t Pid() const { return pid_; }
  void Stop();

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string buffered_;
};

}  // namespace kestrava::test
