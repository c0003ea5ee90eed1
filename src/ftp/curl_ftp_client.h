#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "ftp/ftp_client.h"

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

struct FtpTimeouts {
  std::chrono::milliseconds connect = kFtpConnectTimeout;
  std::chrono::seconds serverReply = kFtpServerReplyTimeout;
  long lowSpeedLimit = kFtpLowSpeedLimit;
  std::chrono::seconds lowSpeedTime = kFtpLowSpeedTime;
};

// FtpClient over libcurl: one easy handle, one login per operation, closed before it returns
// (FTP, FTP over TLS); SFTP keeps its connection for a batch. TLS certificates and SSH host keys
// are verified before the login is sent (PeerVerification).
// Uploads read the local file through our own callback: binary byte for byte, ASCII with every
// local line end sent as one CR LF under TYPE A. Thread-safe to Cancel() from another thread.
class SftpSession;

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

 private:
  static bool IsSftp(const FtpLogin& login);

  FtpTimeouts timeouts_;
  std::atomic<bool> cancelled_{false};
  bool batch_ = false;
  std::unique_ptr<SftpSession> sftp_;  // sftp:// servers; keeps its connection during a batch
};

// The two operations with the argument list of their original form, each on a client of its own.
int UploadOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                  const std::string& remoteFile, std::string& status);
int DeleteOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  const std::string& remoteDir, const std::string& remoteFile, std::string& status);

}  // namespace kestrava
