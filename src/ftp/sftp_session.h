#pragma once
// SFTP (over SSH) for the FtpClient operations: internal to src/ftp. One logged-in SSH connection
// serves every operation until Close(); the server's host key is verified before the password is
// sent (PeerVerification).
//
// Paths: a relative remote folder is relative to the folder the server starts the session in
// (the home folder, or what the server makes of it), as after an FTP login; an absolute one is
// absolute. Uploads go to a temporary dot name in the target folder and are renamed over the
// target; OpenSSH's server refuses to rename over an existing file, so the target is then removed
// right before the rename (noted once per server). Text files are stored with LF line ends.
#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "ftp/curl_ftp_client.h"
#include "ftp/temporary_name.h"

namespace kestrava {

class PeerVerification;

class SftpSession {
 public:
  SftpSession(const FtpTimeouts& timeouts, const std::atomic<bool>& cancelled);
  ~SftpSession();
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  int Upload(const FtpLogin& login, bool binaryMode, const std::string& localFile, const std::string& remoteDir,
             const std::string& remoteFile, std::string& status);
  int Delete(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile, std::string& status);
  // Ends the SSH connection; the next operation logs in afresh.
  void Close();

  struct Perform;  // what curl's callbacks see during one transfer (internal)

 private:
  // Checks the request's texts and gets the handle ready; false with status set when refused.
  bool Prepare(const FtpLogin& login, std::string& serverUrl, std::string& status);
  bool CreateFolders(const FtpLogin& login, const std::string& serverUrl, const std::string& remoteDir,
                     std::string& status);
  void RemoveQuietly(const FtpLogin& login, const std::string& serverUrl, const std::string& path);
  // The error text of a failed transfer; reports an unverified server to the login's callback.
  int Failure(const FtpLogin& login, int code, const std::string& detail, bool loggedIn, const char* operation,
              std::string& status);
  int Fail(std::string& status, const std::string& text);

  const FtpTimeouts& timeouts_;
  const std::atomic<bool>& cancelled_;
  void* handle_ = nullptr;  // CURL*, kept for its connection
  bool loggedIn_ = false;
  std::string loginKey_;
  std::unique_ptr<PeerVerification> verification_;
  std::set<std::string> renameNeedsDelete_;  // servers that do not rename over a file
  TemporaryNames temporaryNames_;
};

// Turns each CR LF into LF, chunk by chunk (a CR at the end of one chunk waits for the next);
// a lone CR stays.
class CrLfToLf {
 public:
  // Writes the converted bytes of in[0..size) to out (room for size + 1 bytes); returns the count.
  size_t Convert(const char* in, size_t size, char* out);
  // At the end of the file: the CR still held back, if any (0 or 1 byte).
  size_t Finish(char* out);

 private:
  bool pendingCr_ = false;
};

}  // namespace kestrava
