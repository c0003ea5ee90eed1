#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "ftp/server_identity.h"

namespace kestrava {

struct FtpLogin {
  std::string server;  // host, optionally ":port" (default 21)
  std::string user;
  std::string password;
  bool activeMode = false;  // true: PORT/EPRT, false: passive
  // TLS and SFTP: a server the system cannot verify is accepted only when it presents this
  // fingerprint ([Erweitert] Fingerabdruck); empty: none trusted beyond the system's.
  std::string fingerprint = {};
  // Called (before the operation fails) with what an unverified server presented; the login was
  // not sent to it. The caller may ask the user and try again with the fingerprint set.
  std::function<void(const ServerIdentity&)> onUnverifiedServer = {};
};

// One FTP session per operation: connect, log in, CWD (skipped for an empty remoteDir), STOR or
// DELE, log out. Results: 0 success with status "OK"; -1 failure with the error text in status.
class FtpClient {
 public:
  virtual ~FtpClient() = default;
  virtual int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile,
                            const std::string& remoteDir, const std::string& remoteFile, std::string& status) = 0;
  virtual int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                            std::string& status) = 0;
  // Cuts a running operation short (within about a second) and fails every later one; used at shutdown.
  virtual void Cancel() = 0;
};

}  // namespace kestrava
