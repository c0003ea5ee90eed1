#pragma once
// OpenSSH's sshd on 127.0.0.1 and a free port, serving SFTP only (internal-sftp) to the local test
// user with a password; its own config file and a host key made at start. Needs root.
//
//   KESTRAVA_SKIP_WITHOUT_SSHD();
//   kestrava::test::TestSftpServer server;
//   login.server = server.ServerField();             // "sftp://127.0.0.1:<port>"
//   login.fingerprint = server.HostKeyFingerprint();  // or a known_hosts file with KnownHostsLine()
//
// Paths: the session starts in Root(), so relative remote folders land below it (as after an FTP
// login); absolute ones are absolute on this machine.
#include <optional>
#include <string>
#include <vector>

#include "support/ftp_server.h"

namespace kestrava::test {

class TestSftpServer final : public LiveFtpServer {
 public:
  static std::optional<std::string> UnavailableReason();

  TestSftpServer();
  std::string Name() const override { return "sshd"; }
  // sshd's log lines about authentication: every request of a method ("userauth-request …"),
  // "Accepted password for …", "Failed password for …". Empty while nobody tried to log in.
  std::vector<std::string> Commands() const override;

  std::string ServerField() const { return "sftp://" + Address(); }
  // "SHA256:…" as ssh-keygen -l -E sha256 prints it.
  const std::string& HostKeyFingerprint() const { return fingerprint_; }
  // The line a client's ~/.ssh/known_hosts holds for this server ("[127.0.0.1]:port ssh-ed25519 …").
  std::string KnownHostsLine() const;

 private:
  void GiveToUser(const std::filesystem::path& path) const override;

  std::filesystem::path log_;
  std::string publicKey_;  // "ssh-ed25519 AAAA…"
  std::string fingerprint_;
};

}  // namespace kestrava::test

#define KESTRAVA_SKIP_WITHOUT_SSHD()                                                             \
  do {                                                                                           \
    if (const auto kestravaSshdReason = ::kestrava::test::TestSftpServer::UnavailableReason()) { \
      GTEST_SKIP() << *kestravaSshdReason;                                                       \
    }                                                                                            \
  } while (false)
