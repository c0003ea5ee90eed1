#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "ftp/server_identity.h"

namespace kestrava {

struct FtpLogin {
  FtpLogin() = default;
  FtpLogin(std::string serverName, std::string userName, std::string passwordText, bool active = false)
      : server(std::move(serverName)),
        user(std::move(userName)),
        password(std::move(passwordText)),
        activeMode(active) {}

  std::string server;  // the server field: [scheme://]host[:port] (see util/server_address.h)
  std::string user;
  std::string password;
  bool activeMode = false;  // true: PORT/EPRT, false: passive
  // Create each missing level of an upload's directory (MKD) instead of failing at the CWD.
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

// Result of UploadOneFile when the local file changed while it was sent: nothing was published
// (the temporary copy is gone), status says why; the file is to be sent again later.
inline constexpr int kFtpSourceChanged = 1;

// Single-file FTP operations: CWD (skipped for an empty remoteDir), STOR or DELE. Each call logs in
// and out by itself, unless it runs between BeginBatch and EndBatch: then the calls share one
// logged-in connection, closed (QUIT) by EndBatch. Results: 0 success with status "OK";
// kFtpSourceChanged (uploads only); -1 failure with the error text in status.
class FtpClient {
 public:
  virtual ~FtpClient() = default;
  virtual int UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile,
                            const std::string& remoteDir, const std::string& remoteFile, std::string& status) = 0;
  virtual int DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                            std::string& status) = 0;
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
  // Cuts a running operation short (within about a second) and fails every later one; used at shutdown.
  virtual void Cancel() = 0;
};

}  // namespace kestrava
