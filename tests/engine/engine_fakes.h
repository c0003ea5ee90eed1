#pragma once
// Stand-ins for the engine's surroundings: a host that records what it was asked, an FTP layer
// that records operations and fails on request, and a log that keeps its lines in memory too.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "ftp/ftp_client.h"
#include "notify/protocol_log.h"
#include "support/fixed_clock.h"
#include "util/local_time.h"

namespace kestrava::testing {

using test::FixedClock;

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
  bool ConfirmMassDelete(const std::string& question) override {
    Record("mass " + question);
    return massAnswer;
  }
  bool TrustServer(const ServerIdentity& server, const std::string& question) override {
    Record("trust " + server.fingerprint + " " + question);
    return trustAnswer;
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
  std::atomic<bool> massAnswer{false};
  std::atomic<bool> trustAnswer{false};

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
  bool inBatch = false;  // between BeginBatch and EndBatch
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
  void BeginBatch() override {
    std::lock_guard lock(mutex_);
    ++batchBegins_;
    inBatch_ = true;
  }
  void EndBatch() override {
    std::lock_guard lock(mutex_);
    ++batchEnds_;
    inBatch_ = false;
  }
  int BatchBegins() const {
    std::lock_guard lock(mutex_);
    return batchBegins_;
  }
  int BatchEnds() const {
    std::lock_guard lock(mutex_);
    return batchEnds_;
  }
  // Uploads of this remote name report that the local file changed while it was sent.
  void ChangeWhileSending(const std::string& remoteFile) {
    std::lock_guard lock(mutex_);
    changingNames_.insert(remoteFile);
  }
  // Every upload reports these folders as created.
  void ReportFoldersCreated(std::vector<std::string> folders) {
    std::lock_guard lock(mutex_);
    createdFolders_ = std::move(folders);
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
  void FailOn(const std::string& remoteFile) { ResultOn(remoteFile, -1); }
  // Operations on remoteFile return result (with an error text) from now on.
  void ResultOn(const std::string& remoteFile, int result) {
    std::lock_guard lock(mutex_);
    failNames_[remoteFile] = result;
  }
  void SucceedOn(const std::string& remoteFile) {
    std::lock_guard lock(mutex_);
    failNames_.erase(remoteFile);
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
  // A new engine on the same stand-in, as after a restart of the program.
  void Resume() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
  }
  bool Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  // From now on the server is one the system cannot verify: an operation whose login does not
  // carry this identity's fingerprint reports it and fails before any login.
  void PresentUnverified(const ServerIdentity& server) {
    std::lock_guard lock(mutex_);
    unverified_ = server;
  }

  static constexpr const char* kChangedText = "Die lokale Datei wurde während des Uploads geändert.";
  static constexpr const char* kErrorText =
      "FtpSetCurrentDirectory error code: 9 Message: Zugriff verweigert\r\n550 No such directory.";

 private:
  int Run(FtpOperation op, std::string& status) {
    std::unique_lock lock(mutex_);
    op.inBatch = inBatch_;
    operations_.push_back(op);
    if (op.kind == "upload" && op.login.onFolderCreated) {
      for (const auto& folder : createdFolders_) op.login.onFolderCreated(folder);
    }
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
    if (unverified_ && op.login.fingerprint != unverified_->fingerprint) {
      ServerIdentity shown = *unverified_;
      shown.storedFingerprint = op.login.fingerprint;
      shown.changed = !op.login.fingerprint.empty();
      if (op.login.onUnverifiedServer) op.login.onUnverifiedServer(shown);
      status =
          "InternetConnect error code: 60 Message: Server nicht bestätigt (Fingerabdruck " + shown.fingerprint + ")";
      return -1;
    }
    if (const auto failure = failNames_.find(op.remoteFile); failure != failNames_.end()) {
      status = kErrorText;
      return failure->second;
    }
    if (op.kind == "upload" && changingNames_.contains(op.remoteFile)) {
      changingNames_.erase(op.remoteFile);
      status = kChangedText;
      return kFtpSourceChanged;
    }
    status = "OK";
    return 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<FtpOperation> operations_;
  std::map<std::string, int> failNames_;
  std::optional<ServerIdentity> unverified_;
  bool hold_ = false;
  bool held_ = false;
  bool cancelled_ = false;
  bool inBatch_ = false;
  int batchBegins_ = 0;
  int batchEnds_ = 0;
  std::set<std::string> changingNames_;
  std::vector<std::string> createdFolders_;
};

}  // namespace kestrava::testing
