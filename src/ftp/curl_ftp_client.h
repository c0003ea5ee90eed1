#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ftp/ftp_client.h"
#include "ftp/temporary_name.h"

namespace kestrava {

// Time limits of one FTP operation. A stalled server must never hang the engine for ever, yet a
// slow line or a server that checks an upload before it answers must not fail a good transfer.
//
// Connecting: name lookup plus TCP handshake. A reachable server answers a SYN within a few seconds;
// 30 s also covers a slow resolver and a packet-dropping link.
inline constexpr std::chrono::milliseconds kFtpConnectTimeout{30'000};
// Waiting for any one server reply (the greeting, the login, CWD, the end of STOR). Some servers scan
// an upload for viruses before they confirm it; a minute covers that, and a hung server then frees
// the engine within a minute.
inline constexpr std::chrono::seconds kFtpServerReplyTimeout{60};
// A data transfer that moves less than kFtpLowSpeedLimit bytes per second for kFtpLowSpeedTime is
// stalled, not slow: abort it. No overall limit, so a large file on a slow line still finishes.
inline constexpr long kFtpLowSpeedLimit = 1;
inline constexpr std::chrono::seconds kFtpLowSpeedTime{60};

// A server that greets with 421 ("Too many connections") is busy for a moment: wait this long
// before the one new attempt.
inline constexpr std::chrono::milliseconds kFtpReconnectPause{3'000};

struct FtpTimeouts {
  std::chrono::milliseconds connect = kFtpConnectTimeout;
  std::chrono::seconds serverReply = kFtpServerReplyTimeout;
  long lowSpeedLimit = kFtpLowSpeedLimit;
  std::chrono::seconds lowSpeedTime = kFtpLowSpeedTime;
  std::chrono::milliseconds reconnectPause = kFtpReconnectPause;
};

class CurlConnection;
class SftpSession;
struct FtpRequestResult;

// FtpClient over libcurl: one easy handle whose connection lasts one operation, or a whole batch.
// Uploads read the local file through our own callback: binary byte for byte, ASCII with every
// local line end sent as one CR LF under TYPE A. A connection lost during an operation (421,
// reset, time-out) is opened once more and the operation repeated. FTP over TLS (ftpes://, ftps://)
// runs the same way; sftp:// servers go to an SftpSession. TLS certificates and SSH host keys are
// verified before the login is sent (PeerVerification). Thread-safe to Cancel() from another thread.
class CurlFtpClient final : public FtpClient {
 public:
  explicit CurlFtpClient(FtpTimeouts timeouts = {});
  ~CurlFtpClient() override;

  int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                    const std::string& remoteFile, std::string& status) override;
  int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                    std::string& status) override;
  void BeginBatch() override;
  void EndBatch() override;
  void Cancel() override;

  // Where a failure left things, for the caller of one attempt.
  struct Attempt {
    int result = 0;
    std::string status;
    bool connectionLost = false;                    // worth one new connection
    bool serverBusy = false;                        // it said 421: wait a moment first
    std::optional<ServerIdentity> unverified = {};  // TLS: refused in the handshake, nothing sent
  };

 private:
  Attempt UploadAttempt(const FtpLogin& login, const std::string& url, bool binaryMode, const std::string& localFile,
                        const std::string& remoteDir, const std::string& remoteFile);
  Attempt DeleteAttempt(const FtpLogin& login, const std::string& url, const std::string& remoteDir,
                        const std::string& remoteFile);
  Attempt EnterDirectory(const FtpLogin& login, const std::string& url, const std::string& remoteDir,
                         bool createFolders);
  Attempt CreateFolders(const FtpLogin& login, const std::string& url, const std::string& remoteDir);
  Attempt Publish(const FtpLogin& login, const std::string& url, const std::string& temporary,
                  const std::string& remoteFile);
  bool VerifiablyAbsent(const FtpLogin& login, const std::string& url, const std::string& remoteFile);
  void RemoveLeftover(const FtpLogin& login, const std::string& url, const std::string& remoteDir,
                      const std::string& name);
  // concerns: what the failed step was about (a folder), named in the text.
  Attempt Failure(const FtpRequestResult& request, const char* operation, const std::string& concerns = "") const;
  template <typename Run>
  int WithOneRetry(const FtpLogin& login, std::string& status, Run run);
  static bool IsSftp(const FtpLogin& login);

  FtpTimeouts timeouts_;
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<CurlConnection> connection_;
  std::unique_ptr<SftpSession> sftp_;  // sftp:// servers; keeps its SSH connection during a batch
  bool batch_ = false;
  std::string server_;                       // the server field of the running operation, for its error text
  std::string currentDir_;                   // where the open connection stands; "" the login directory
  std::set<std::string> renameNeedsDelete_;  // servers that refuse to rename over a file
  // The temporary copy of an upload whose connection was lost, for the new try to remove.
  struct Leftover {
    FtpLogin login;
    std::string url;
    std::string remoteDir;
    std::string name;
  };
  std::optional<Leftover> leftover_;
  TemporaryNames temporaryNames_;
};

// The two operations with the argument list of their original form, each on a client of its own.
int UploadOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                  const std::string& remoteFile, std::string& status);
int DeleteOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  const std::string& remoteDir, const std::string& remoteFile, std::string& status);

}  // namespace kestrava
