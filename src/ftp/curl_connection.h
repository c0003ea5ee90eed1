#pragma once
// One libcurl easy handle that keeps its logged-in FTP connection from one request to the next.
// Internal to src/ftp: the only place besides curl_ftp_client.cpp that sees curl.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/curl_ftp_client.h"
#include "ftp/ftp_command_trace.h"
#include "ftp/server_identity.h"

namespace kestrava {

class LocalFileSource;
class PeerVerification;

// What one request to the server does: commands first (a leading "*" lets the request go on when
// the server refuses that command; its reply is then in the result), then optionally an upload
// of `source` under `uploadName` with `beforeStore` sent right before the STOR.
struct FtpRequest {
  std::vector<std::string> commands;
  std::string uploadName;  // empty: no transfer
  std::vector<std::string> beforeStore;
  std::vector<std::string> afterStore;  // after a successful transfer
  LocalFileSource* source = nullptr;
  bool ignoreCancel = false;  // a short clean-up after a cancelled upload

  // Only these commands, no transfer.
  static FtpRequest Commands(std::vector<std::string> list, bool ignoreCancel = false) {
    FtpRequest request;
    request.commands = std::move(list);
    request.ignoreCancel = ignoreCancel;
    return request;
  }
};

struct FtpRequestResult {
  int code = 0;        // CURLcode
  std::string detail;  // curl's error buffer
  FtpStep step = FtpStep::kConnect;
  std::string refusal;                   // the server's refusing reply to the command in flight, if any
  std::string lastReply;                 // the last reply line seen
  std::vector<FtpCommandReply> replies;  // each command with the last line of its reply
  bool reusedConnection = false;         // ran on the connection an earlier request had opened
  bool saw421 = false;                   // the server said it is closing the connection
  // TLS: the server did not verify and was refused before the login; what it presented, and the
  // text for the error (both fingerprints where they differ).
  std::optional<ServerIdentity> unverified;
  std::string unverifiedDetail;

  bool Ok() const { return code == 0; }
  // The reply line to the last command with this verb, empty when there was none or no reply.
  std::string LastReplyTo(const std::string& verb) const;
};

class CurlConnection {
 public:
  CurlConnection(const FtpTimeouts& timeouts, const std::atomic<bool>& cancelled);
  ~CurlConnection();
  CurlConnection(const CurlConnection&) = delete;
  CurlConnection& operator=(const CurlConnection&) = delete;

  // Runs one request for `login` (a URL already checked: FtpServerUrl), reusing the connection
  // left by the previous request of the same login. After a failed request the connection is
  // closed, so the next one starts logged in afresh in the login directory.
  FtpRequestResult Run(const FtpLogin& login, const std::string& serverUrl, const FtpRequest& request);

  // The directory the server put us in after login (its PWD reply), when known.
  std::optional<std::string> EntryPath() const { return entryPath_; }
  bool Open() const { return handle_ != nullptr; }
  // Logs out (QUIT) and closes; nothing when no connection is open.
  void Close();

 public:
  struct State;  // what curl's callbacks see

 private:
  const FtpTimeouts& timeouts_;
  const std::atomic<bool>& cancelled_;
  void* handle_ = nullptr;  // CURL*
  void* multi_ = nullptr;   // CURLM*: drives handle_ and keeps its connection
  std::string loginKey_;
  std::optional<std::string> entryPath_;
  std::unique_ptr<PeerVerification> verification_;  // TLS: checks the server before the login
  std::unique_ptr<State> state_;
};

}  // namespace kestrava
