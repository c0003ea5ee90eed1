#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "ftp/server_identity.h"

namespace kestrava {

struct FtpLogin {
  std::string server;  // the server field: [scheme://]host[:port] (see util/server_address.h)
  std::string user;
  std::string password;
  bool activeMode = false;  // true: PORT/EPRT, false: passive
  // Create each missing level of an upload's directory instead of failing.
  bool createFolders = true;
  // Store under a temporary dot name in the target folder and rename it over the target, so that
  // nobody ever fetches a half-written file.
  bool temporaryNames = true;
  // Told each folder the client created, as the path it sent (e.g. "/htdocs/neu").
  std::function<void(const std::string& remoteFolder)> onFolderCreated = {};
  // Told a German note worth one log line (e.g. a server that cannot rename over a file).
  std::function<void(const std::string& text)> onNotice = {};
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
  // Between the two, operations share one logged-in connection; EndBatch closes it.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
  // Cuts a running operation short (within about a second) and fails every later one; used at shutdown.
  virtual void Cancel() = 0;
};

}  // namespace kestrava
