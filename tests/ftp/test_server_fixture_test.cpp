// The server fixtures themselves: they notice a session left open (else the "nothing stays open"
// checks could never fail), and they leave no process and no folder behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/ftp_server.h"
#include "support/sftp_server.h"
#include "support/shell_command.h"
#include "support/tcp_probe.h"

namespace kestrava {
namespace {

// A client that connects and then just holds the connection, like a leaked handle.
class HeldConnection {
 public:
  // The socket is opened close-on-exec so no program this process executes inherits the held
  // connection. It targets loopback only, and a failed connect is recorded rather than asserted,
  // so each caller decides whether a refusal is the expected outcome.
  explicit HeldConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing the socket is what ends the held session, so a server's count can only fall once this
  // object is destroyed.
  ~HeldConnection() { ::close(fd_); }
  bool Connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

// The check runs in three steps: no session at the start, then exactly one while a client holds
// its connection, then none again after the inner block destroys that client.
void ExpectLeakNoticedAndGoneAfterClose(const test::LiveFtpServer& server) {
  EXPECT_EQ(server.OpenControlConnections(), 0);
  {
    HeldConnection leaked(server.Port());
    ASSERT_TRUE(leaked.Connected());
    // While the client still holds its connection the wait cannot reach zero, so the value here
    // must be 1. This shows the "nothing stays open" check really does fail on a held session.
    EXPECT_EQ(server.WaitForNoControlConnections(std::chrono::milliseconds(500)), 1);
  }
  // The no-argument wait uses the fixture's default time. The connection closed at the end of the
  // block above must be gone by then.
  EXPECT_EQ(server.WaitForNoControlConnections(), 0);
}

// The function takes ownership so it can destroy the fixture itself. Port and root are copied
// first because a destroyed server can no longer be asked for them.
void ExpectNothingLeftAfter(std::unique_ptr<test::LiveFtpServer> server) {
  const int port = server->Port();
  const std::filesystem::path root = server->Root();
  ASSERT_TRUE(std::filesystem::exists(root));
  server.reset();
  // A fresh connect to the old port that succeeds means something still accepts connections there.
  EXPECT_FALSE(HeldConnection(port).Connected()) << "the server still listens";
  EXPECT_FALSE(std::filesystem::exists(root));
}

// The temporary fixture stays bound to the const reference until the full expression ends, so it
// outlives the whole check.
TEST(TestFtpServerTest, NoticesAHeldControlConnection) { ExpectLeakNoticedAndGoneAfterClose(test::TestFtpServer()); }

TEST(TestFtpServerTest, StopsTheServerAndRemovesTheRoot) {
  ExpectNothingLeftAfter(std::make_unique<test::TestFtpServer>());
}

TEST(TestVsftpdServerTest, NoticesAHeldControlConnection) {
  KESTRAVA_SKIP_WITHOUT_VSFTPD();
  ExpectLeakNoticedAndGoneAfterClose(test::TestVsftpdServer());
}

TEST(TestVsftpdServerTest, StopsTheServerAndRemovesTheRoot) {
  KESTRAVA_SKIP_WITHOUT_VSFTPD();
  ExpectNothingLeftAfter(std::make_unique<test::TestVsftpdServer>());
}

TEST(TestSftpServerTest, StopsTheServerAndRemovesTheRoot) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  ExpectNothingLeftAfter(std::make_unique<test::TestSftpServer>());
}

// What a client sees of the server's identity is what the fixture says it is.
TEST(TestSftpServerTest, PresentsTheHostKeyItNames) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  test::TestSftpServer server;
  // Standard error is discarded so that only the key line is left to compare with the fixture's
  // known_hosts line.
  const std::string scanned =
      test::RunCommand("ssh-keyscan -t ed25519 -p " + std::to_string(server.Port()) + " 127.0.0.1 2>/dev/null");
  EXPECT_EQ(scanned, server.KnownHostsLine() + "\n");
  // rfind starting at position 0 only matches at the very start, so this is a starts-with test.
  EXPECT_EQ(server.HostKeyFingerprint().rfind("SHA256:", 0), 0u);
  EXPECT_TRUE(server.Commands().empty());  // nobody tried to log in
}

class TlsVsftpdTest : public ::testing::TestWithParam<test::VsftpdTls> {};

TEST_P(TlsVsftpdTest, PresentsItsCertificate) {
  KESTRAVA_SKIP_WITHOUT_VSFTPD();
  test::TestVsftpdOptions options;
  options.tls = GetParam();
  test::TestVsftpdServer server(options);
  // In explicit mode the client upgrades a plain FTP control connection, so s_client needs the
  // starttls flag. In implicit mode TLS starts with the first byte, so no flag is added.
  const std::string startTls = GetParam() == test::VsftpdTls::Explicit ? " -starttls ftp" : "";
  // The pipeline prints the certificate's SHA-256 fingerprint, and cut keeps what follows "=". Its
  // trailing newline is why the expected value gets "\n" appended.
  const std::string fingerprint =
      test::RunCommand("openssl s_client -connect 127.0.0.1:" + std::to_string(server.Port()) + startTls +
                       " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256 | cut -d= -f2");
  EXPECT_EQ(fingerprint, server.Certificate().fingerprint + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsVsftpdTest, ::testing::Values(test::VsftpdTls::Explicit, test::VsftpdTls::Implicit));

}  // namespace
}  // namespace kestrava
