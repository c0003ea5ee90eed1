#pragma once
#include <atomic>
#include <string>

namespace kestrava {

struct FtpLogin {
  std::string server;  // host, optionally ":port" (default 21)
  std::string user;
  std::string password;
  bool activeMode = false;  // true: PORT/EPRT, false: passive
};

// UploadOneFile: the local file changed while it was sent; nothing was published.
inline constexpr int kFtpSourceChanged = 1;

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
