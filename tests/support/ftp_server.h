#pragma once
// Real FTP servers on 127.0.0.1 for integration tests, each on a free port with a temporary root,
// stopped when the object goes (also when the test fails).
//
//   kestrava::test::TestFtpServer server;                  // pyftpdlib, starts at once
//   client.UploadOneFile({server.Address(), server.User(), server.Password()}, ...);
//   EXPECT_EQ(ReadFileBytes(server.Root() / "a.txt"), "...");
//   EXPECT_EQ(server.WaitForNoControlConnections(), 0);    // nothing left open
//
//   KESTRAVA_SKIP_WITHOUT_VSFTPD();                        // not root, or no vsftpd installed
//   kestrava::test::TestVsftpdServer strict;
//
// Tests that start servers belong to a CTest RESOURCE_LOCK (tests/CMakeLists.txt does that for the
// ftp and e2e folders).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/tls_certificate.h"

namespace kestrava::test {

// What the FTP tests need from either server.
class LiveFtpServer {
 public:
  virtual ~LiveFtpServer() = default;

  virtual std::string Name() const = 0;  // "pyftpdlib" or "vsftpd"
  // Every command line the server received, in order (PASS included, as sent).
  virtual std::vector<std::string> Commands() const = 0;
  // How many times a client logged in (sent USER).
  int Logins() const;

  std::string Host() const { return "127.0.0.1"; }
  int Port() const { return port_; }
  // The server field as the user would type it: "127.0.0.1:<port>".
  std::string Address() const { return Host() + ":" + std::to_string(port_); }
  const std::string& User() const { return user_; }
  // Contains a blank, as real passwords may.
  const std::string& Password() const { return password_; }
  // The login directory of User(), "/" on the server.
  const std::filesystem::path& Root() const { return root_; }

  // A folder or file below Root(), made as the server's user would have made it (so that user may
  // write and delete there); returns its local path.
  std::filesystem::path MakeFolder(const std::string& relative) const;
  std::filesystem::path PutFile(const std::string& relative, const std::string& bytes) const;

  // Control connections the server holds open right now, and a wait until there are none (returns
  // the count left after `limit`).
  int OpenControlConnections() const;
  int WaitForNoControlConnections(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 protected:
  LiveFtpServer() = default;
  // Hands a path the test made (as root) to the server's user; nothing to do for pyftpdlib.
  virtual void GiveToUser(const std::filesystem::path&) const {}

  TempDir work_{"kestrava-ftpd"};  // server files: logs, config
  TempDir rootDir_{"kestrava-ftproot"};
  std::filesystem::path root_ = rootDir_.Path();
  std::string user_;
  std::string password_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

struct TestFtpServerOptions {
  // Store ASCII uploads as they arrive (CR LF kept), to see the bytes on the wire.
  bool rawAscii = false;
  // Accept an upload's data connection and never read from it.
  bool stallUploads = false;
  // Folders below the root, created, in which User() may list and read but not write or delete.
  std::vector<std::string> noWriteDirs;
  // Cut the control connection, without a reply, when the n-th STOR arrives (0: never).
  int dropOnStor = 0;
  // Clients at once; further ones are greeted with "421 Too many connections" and closed.
  int maxConnections = 256;
  // Refuse RNTO onto an existing file (550), as some Windows servers do.
  bool refuseRenameOver = false;
  // Read uploads at most this fast, in bytes per second (0: as fast as they come).
  int readLimit = 0;
};

// pyftpdlib (scripts/test_ftp_server.py run with /usr/bin/python3). Besides User() it knows
// ReadOnlyUser() with the same password, who may read but never write.
class TestFtpServer final : public LiveFtpServer {
 public:
  explicit TestFtpServer(TestFtpServerOptions options = {});
  std::string Name() const override { return "pyftpdlib"; }
  std::vector<std::string> Commands() const override;
  std::string ReadOnlyUser() const { return "leser"; }

 private:
  std::filesystem::path commandLog_;
};

// Plain FTP, TLS after AUTH TLS (ftpes://; login and data must then be encrypted) or TLS from
// the first byte (ftps://).
enum class VsftpdTls { None, Explicit, Implicit };

struct TestVsftpdOptions {
  // Folders below the root, created, that User() cannot write to (owned by root, mode 0555).
  std::vector<std::string> noWriteDirs;
  // Seconds of silence after which vsftpd says "421 Timeout." and closes (0: its default).
  int idleSessionTimeout = 0;
  VsftpdTls tls = VsftpdTls::None;
};

// vsftpd in standalone mode on its own port with its own config file, logged in as a local test
// user (created once with useradd, shell /bin/bash, password set on every start). Needs root.
// It stores ASCII uploads with LF line ends (ascii_upload_enable).
class TestVsftpdServer final : public LiveFtpServer {
 public:
  // Why the server cannot run here (not root, vsftpd missing), or nullopt when it can.
  static std::optional<std::string> UnavailableReason();

  explicit TestVsftpdServer(TestVsftpdOptions options = {});
  std::string Name() const override { return "vsftpd"; }
  std::vector<std::string> Commands() const override;
  // With TLS: the server's self-signed certificate (made at start).
  const TestCertificate& Certificate() const { return certificate_; }

 private:
  void GiveToUser(const std::filesystem::path& path) const override;

  std::filesystem::path protocolLog_;
  TestCertificate certificate_;
};

// The test user vsftpd and sshd log in (the local account the fixtures create).
inline constexpr const char* kVsftpdTestUser = "kestrava-ftptest";

// Creates kVsftpdTestUser when missing (useradd) and sets its password; needs root.
void EnsureLocalTestUser(const std::string& password);

}  // namespace kestrava::test

// Skips the current test, with the reason, when vsftpd cannot be started here.
#define KESTRAVA_SKIP_WITHOUT_VSFTPD()                                                               \
  do {                                                                                               \
    if (const auto kestravaVsftpdReason = ::kestrava::test::TestVsftpdServer::UnavailableReason()) { \
      GTEST_SKIP() << *kestravaVsftpdReason;                                                         \
    }                                                                                                \
  } while (false)
