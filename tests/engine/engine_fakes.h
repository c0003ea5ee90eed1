#pragma once
// Stand-ins for the engine's surroundings: a host that records what it was asked, an FTP layer
// that records operations and fails on request, a clock that stands still, a log that keeps its
// lines in memory too, and a temporary folder tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "ftp/ftp_client.h"
#include "notify/protocol_log.h"
#include "util/clock.h"
#include "util/local_time.h"

namespace kestrava::testing {

class FixedClock final : public Clock {
 public:
  FixedClock() {
    std::tm parts{};
    parts.tm_year = 2003 - 1900;
    parts.tm_mon = 4;
    parts.tm_mday = 25;
    parts.tm_hour = 14;
    parts.tm_min = 3;
    parts.tm_sec = 7;
    parts.tm_isdst = -1;
    now_ = std::chrono::system_clock::from_time_t(std::mktime(&parts));
  }
  std::chrono::system_clock::time_point Now() const override { return now_; }

 private:
  std::chrono::system_clock::time_point now_;
};

inline const DateTimeFormat kGermanFormat{"%d.%m.%Y", "%H:%M:%S"};

// A protocol log in a file whose lines are also kept (without their time stamp) for checks.
class RecordingLog {
 public:
  explicit RecordingLog(const std::string& path) : log_(path, clock_, kGermanFormat) {
    prefix_ = FormatDateTime(clock_.Now(), kGermanFormat) + " ";
    log_.SetEcho([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line.starts_with(prefix_) ? line.substr(prefix_.size()) : line);
    });
  }
  ProtocolLog& Log() { return log_; }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  FixedClock clock_;
  ProtocolLog log_;
  std::string prefix_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Every call the engine made on its host, in order, as one text each ("status 1", "bar ...").
class FakeHost final : public EngineHost {
 public:
  void ShowStatus(int code) override { Record("status " + std::to_string(code)); }
  void SetStatusBar(const std::string& text) override { Record("bar " + text); }
  bool ConfirmDelete(const std::string& question) override {
    Record("confirm " + question);
    return confirmAnswer;
  }
  void ShowFtpError(const std::string& message) override { Record("error " + message); }
  void ShowNotice(const std::string& message) override { Record("notice " + message); }
  void PlayCue(const std::string& cueName) override { Record("cue " + cueName); }
  void ErrorStop() override { Record("errorstop"); }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls that start with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : Calls()) {
      if (call.starts_with(prefix)) out.push_back(call);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  std::atomic<bool> confirmAnswer{true};

 private:
  void Record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct FtpOperation {
  std::string kind;  // "upload" or "delete"
  std::string remoteDir;
  std::string remoteFile;
  std::string localFile;  // uploads only
  bool binary = false;
  FtpLogin login;
  std::string Target() const { return remoteDir + "|" + remoteFile; }
};

// Records operations; fails those whose remote file name is in failNames. With hold set, an
// operation waits inside the call until Release(), so tests can act while a poll is running.
class FakeFtpClient final : public FtpClient {
 public:
  int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                    const std::string& remoteFile, std::string& status) override {
    return Run({"upload", remoteDir, remoteFile, localFile, binaryMode, login}, status);
  }
  int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                    std::string& status) override {
    return Run({"delete", remoteDir, remoteFile, "", false, login}, status);
  }
  void Cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
  }

  std::vector<FtpOperation> Operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }
  // "upload dir|name" / "delete dir|name", in order.
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const auto& op : Operations()) out.push_back(op.kind + " " + op.Target());
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    operations_.clear();
  }
  void FailOn(const std::string& remoteFile) {
    std::lock_guard lock(mutex_);
    failNames_.insert(remoteFile);
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Waits until an operation is held inside the call.
  void WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    wake_.notify_all();
  }
  bool Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  static constexpr const char* kErrorText =
      "FtpSetCurrentDirectory error code: 9 Message: Zugriff verweigert\r\n550 No such directory.";

 private:
  int Run(const FtpOperation& op, std::string& status) {
    std::unique_lock lock(mutex_);
    operations_.push_back(op);
    if (hold_) {
      held_ = true;
      wake_.notify_all();
      wake_.wait(lock, [this] { return !hold_ || cancelled_; });
      held_ = false;
    }
    if (cancelled_) {
      status = "abgebrochen";
      return -1;
    }
    if (failNames_.contains(op.remoteFile)) {
      status = kErrorText;
      return -1;
    }
    status = "OK";
    return 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<FtpOperation> operations_;
  std::set<std::string> failNames_;
  bool hold_ = false;
  bool held_ = false;
  bool cancelled_ = false;
};

// A fresh folder tree below the temporary folder, removed at the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrava-engine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The folder with a trailing "/".
  std::string Path() const { return root_.string() + "/"; }
  std::string Full(const std::string& relative) const { return (root_ / relative).string(); }

  std::string Write(const std::string& relative, const std::string& content = "x") const {
    const auto full = root_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
    return full.string();
  }
  void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
  void Remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }
  // Sets the modification time to whole seconds plus nanoseconds since the epoch.
  void SetTime(const std::string& relative, std::time_t seconds, long nanoseconds = 0) const {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, Full(relative).c_str(), times, 0);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kestrava::testing
