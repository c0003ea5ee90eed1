// FTP over TLS (explicit and implicit, vsftpd) and SFTP (OpenSSH) against real servers: the bytes
// that arrive, and that nothing of the login reaches a server that is not verified.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "ftp/curl_ftp_client.h"
#include "live_server_fixture.h"
#include "support/scoped_env.h"
#include "support/sftp_server.h"

namespace kestrava {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

enum class Protocol { Ftpes, Ftps, Sftp };

// Gives readable parameter names for the test names. Any value other than Ftpes or Ftps is named
// "sftp".
std::string ProtocolName(const ::testing::TestParamInfo<Protocol>& info) {
  switch (info.param) {
    case Protocol::Ftpes:
      return "ftpes";
    case Protocol::Ftps:
      return "ftps";
    default:
      return "sftp";
  }
}

// A secure server of the protocol, with what a client needs to know about it.
struct SecureServer {
  // Held through the LiveFtpServer base, so vsftpd and the SSH server fit the same field.
  std::unique_ptr<test::LiveFtpServer> server;
  std::string field;        // the server field with its scheme
  std::string fingerprint;  // what the server presents
  // Chooses how LoginAttempts reads the server's log.
  bool ssh = false;

  // The login lines the server saw: USER/PASS for FTP, authentication requests for SSH.
  std::vector<std::string> LoginAttempts() const {
    // For SSH the whole server log is returned, and callers look in it for lines such as "Accepted
    // password".
    if (ssh) return server->Commands();
    auto attempts = CommandsWithVerb(server->Commands(), "USER");
    // The PASS lines are appended after all the USER lines, not interleaved, so only the count and
    // presence of lines carry meaning.
    for (const auto& pass : CommandsWithVerb(server->Commands(), "PASS")) attempts.push_back(pass);
    return attempts;
  }
};

SecureServer StartServer(Protocol protocol) {
  SecureServer started;
  if (protocol == Protocol::Sftp) {
    auto sftp = std::make_unique<test::TestSftpServer>();
    started.field = sftp->ServerField();
    started.fingerprint = sftp->HostKeyFingerprint();
    started.ssh = true;
    // The field and fingerprint are read before the move, while sftp still owns the server.
    started.server = std::move(sftp);
    return started;
  }
  test::TestVsftpdOptions options;
  options.tls = protocol == Protocol::Ftpes ? test::VsftpdTls::Explicit : test::VsftpdTls::Implicit;
  auto vsftpd = std::make_unique<test::TestVsftpdServer>(options);
  // The scheme in the field tells the client whether TLS is explicit (ftpes) or implicit (ftps).
  started.field = (protocol == Protocol::Ftpes ? "ftpes://" : "ftps://") + vsftpd->Address();
  started.fingerprint = vsftpd->Certificate().fingerprint;
  started.server = std::move(vsftpd);
  return started;
}

class SecureTransferTest : public ::testing::TestWithParam<Protocol> {
 protected:
  // The skip check runs before StartServer, so a skipped test never starts a server.
  void SetUp() override {
    if (GetParam() == Protocol::Sftp) {
      KESTRAVA_SKIP_WITHOUT_SSHD();
    } else {
      KESTRAVA_SKIP_WITHOUT_VSFTPD();
    }
    secure_ = StartServer(GetParam());
  }

  // Builds a login for this server with the given stored fingerprint. The onUnverifiedServer
  // callback copies what the client reports into unverified_, so tests can check whether it was
  // called and with what.
  FtpLogin Login(const std::string& fingerprint) {
    FtpLogin login;
    login.server = secure_.field;
    login.user = secure_.server->User();
    login.password = secure_.server->Password();
    login.fingerprint = fingerprint;
    login.onUnverifiedServer = [this](const ServerIdentity& server) { unverified_ = server; };
    return login;
  }

  // Names starting with '.' are what a temporary upload could leave behind; after a good upload or
  // delete, none may remain.
  std::vector<std::string> LeftoversIn(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // No ~/.ssh/known_hosts of the machine's user takes part.
  test::TempDir home_;
  // Members start in declaration order, so home_ exists before HOME is pointed at it. This keeps
  // the user's real SSH known hosts out of the tests.
  test::ScopedEnv homeVariable_{"HOME", home_.Path().string()};
  test::TempDir local_;
  SecureServer secure_;
  // Stays empty unless the client reports an unverified server.
  std::optional<ServerIdentity> unverified_;
  CurlFtpClient client_;
};

TEST_P(SecureTransferTest, UploadReplaceAndDeleteWithTheStoredFingerprint) {
  const FtpLogin login = Login(secure_.fingerprint);
  const auto& root = secure_.server->Root();
  std::string status;

  const std::string first = AllByteValues(3);
  ASSERT_EQ(client_.UploadOneFile(login, true, local_.Write("bild.bin", first), "", "bild.bin", status), 0) << status;
  EXPECT_EQ(test::ReadFileBytes(root / "bild.bin"), first);

  // Replaced over an existing file.
  secure_.server->MakeFolder("web/neu");
  ASSERT_EQ(client_.UploadOneFile(login, true, local_.Write("x.bin", "alt"), "web/neu", "x.bin", status), 0) << status;
  const std::string second = AllByteValues(1) + "neu";
  // The second upload to the same name must replace the first, including its longer content.
  ASSERT_EQ(client_.UploadOneFile(login, true, local_.Write("x.bin", second), "web/neu", "x.bin", status), 0) << status;
  EXPECT_EQ(test::ReadFileBytes(root / "web/neu/x.bin"), second);

  // Text files arrive with LF line ends on either protocol.
  ASSERT_EQ(client_.UploadOneFile(login, false, local_.Write("a.htm", "<p>\r\neins\nzwei\r\n"), "web", "a.htm", status),
            0)
      << status;
  // Both CR LF and a bare LF arrive as LF.
  EXPECT_EQ(test::ReadFileBytes(root / "web/a.htm"), "<p>\neins\nzwei\n");

  ASSERT_EQ(client_.DeleteOneFile(login, "web/neu", "x.bin", status), 0) << status;
  EXPECT_FALSE(std::filesystem::exists(root / "web/neu/x.bin"));
  EXPECT_THAT(LeftoversIn(root / "web/neu"), IsEmpty());
  EXPECT_THAT(LeftoversIn(root / "web"), IsEmpty());
  EXPECT_FALSE(unverified_.has_value());
}

// One login carries a whole batch, also over TLS, where every file has a data connection of its
// own that the server wants on the control connection's TLS session.
TEST_P(SecureTransferTest, ABatchOfFilesNeedsOneLogin) {
  const FtpLogin login = Login(secure_.fingerprint);
  std::string status;
  // Uploads between BeginBatch and EndBatch share one login. EndBatch ends the session, which the
  // connection check at the end confirms.
  client_.BeginBatch();
  for (int i = 0; i < 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".htm";
    // i % 2 == 0 alternates the mode, so f0, f2 and f4 go in binary and f1 and f3 in ASCII within
    // the same session.
    ASSERT_EQ(client_.UploadOneFile(login, i % 2 == 0, local_.Write(name, name), "", name, status), 0) << status;
  }
  client_.EndBatch();
  for (int i = 0; i < 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".htm";
    EXPECT_EQ(test::ReadFileBytes(secure_.server->Root() / name), name);
  }
  int logins = 0;
  for (const auto& line : secure_.LoginAttempts()) {
    // FTP logins show as USER lines and SSH logins as "Accepted password" log lines; either way
    // there must be exactly one.
    logins += line.starts_with("USER") || line.find("Accepted password") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(secure_.server->WaitForNoControlConnections(), 0);
}

// Login("") stores no fingerprint, so the server is unknown to the client.
TEST_P(SecureTransferTest, UnknownServerIsRefusedBeforeAnyLogin) {
  std::string status;
  // -1 is the failure result.
  EXPECT_EQ(client_.UploadOneFile(Login(""), true, local_.Write("a.bin", "x"), "", "a.bin", status), -1);

  EXPECT_THAT(secure_.LoginAttempts(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(secure_.server->Root() / "a.bin"));
  ASSERT_TRUE(unverified_.has_value());
  EXPECT_EQ(unverified_->fingerprint, secure_.fingerprint);
  EXPECT_EQ(unverified_->port, secure_.server->Port());
  EXPECT_FALSE(unverified_->changed);
  // 60 is libcurl's CURLE_PEER_FAILED_VERIFICATION.
  EXPECT_THAT(status, ::testing::StartsWith("InternetConnect error code: 60 Message: "));
  // The status shows the presented fingerprint, so the user can compare it, but never the
  // password.
  EXPECT_THAT(status, HasSubstr(secure_.fingerprint));
  EXPECT_THAT(status, Not(HasSubstr(secure_.server->Password())));
  if (!secure_.ssh) {
    // The test certificate has the same subject and issuer, both CN=127.0.0.1.
    EXPECT_EQ(unverified_->subject, "CN=127.0.0.1");
    EXPECT_EQ(unverified_->issuer, "CN=127.0.0.1");
    EXPECT_FALSE(unverified_->validUntil.empty());
  }
}

TEST_P(SecureTransferTest, AnotherStoredFingerprintIsRefusedAndNamesBoth) {
  const std::string stored =
      secure_.ssh ? "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" : std::string(95, '0').replace(2, 1, ":");
  std::string status;
  // A deletion checks the server as strictly as an upload, before any login.
  EXPECT_EQ(client_.DeleteOneFile(Login(stored), "", "a.bin", status), -1);

  EXPECT_THAT(secure_.LoginAttempts(), IsEmpty());
  ASSERT_TRUE(unverified_.has_value());
  // changed marks a server whose identity differs from a stored one, unlike the unknown case where
  // it stays false.
  EXPECT_TRUE(unverified_->changed);
  EXPECT_EQ(unverified_->storedFingerprint, stored);
  EXPECT_THAT(status, HasSubstr(secure_.fingerprint));
  EXPECT_THAT(status, HasSubstr(stored));
}

TEST_P(SecureTransferTest, AWrongPasswordFailsAtTheLoginWithoutShowingIt) {
  FtpLogin login = Login(secure_.fingerprint);
  // The digits serve as a marker that must not appear in the status.
  login.password = "Falsches Passwort 0815";
  std::string status;
  EXPECT_EQ(client_.UploadOneFile(login, true, local_.Write("a.bin", "x"), "", "a.bin", status), -1);
  // 67 is libcurl's CURLE_LOGIN_DENIED.
  EXPECT_THAT(status, ::testing::StartsWith("InternetConnect error code: 67 Message: "));
  EXPECT_THAT(status, Not(HasSubstr("0815")));
  // The server did see a login attempt, which shows the failure came at the password and not at
  // host verification.
  EXPECT_THAT(secure_.LoginAttempts(), Not(IsEmpty()));  // it did get that far
  EXPECT_FALSE(unverified_.has_value());
}

TEST_P(SecureTransferTest, FingerprintIsComparedWithoutColonsAndCase) {
  if (secure_.ssh) GTEST_SKIP() << "SSH fingerprints are base64 and compared exactly";
  std::string written;
  for (const char c : secure_.fingerprint) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    if (c != ':') written += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string status;
  EXPECT_EQ(client_.UploadOneFile(Login(written), true, local_.Write("a.bin", "x"), "", "a.bin", status), 0) << status;
}

TEST_P(SecureTransferTest, MissingFoldersAreCreatedEachNamedOnce) {
  FtpLogin login = Login(secure_.fingerprint);
  std::vector<std::string> created;
  // Called once for each folder the client creates.
  login.onFolderCreated = [&](const std::string& folder) { created.push_back(folder); };
  secure_.server->MakeFolder("web");
  std::string status;
  // Only "web" exists, so "a" and then "b" must be created, each named once in that order, despite
  // the trailing slash.
  ASSERT_EQ(client_.UploadOneFile(login, true, local_.Write("x.bin", "x"), "web/a/b/", "x.bin", status), 0) << status;
  EXPECT_EQ(test::ReadFileBytes(secure_.server->Root() / "web/a/b/x.bin"), "x");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_THAT(created[0], ::testing::EndsWith("web/a"));
  EXPECT_THAT(created[1], ::testing::EndsWith("web/a/b"));

  // With the option off, the missing folder is an error.
  login.createFolders = false;
  // "web/c" does not exist, and with createFolders off the upload must fail.
  EXPECT_EQ(client_.UploadOneFile(login, true, local_.Write("x.bin", "x"), "web/c", "x.bin", status), -1);
  EXPECT_THAT(status, ::testing::StartsWith("FtpSetCurrentDirectory error code: "));
  EXPECT_THAT(status, HasSubstr("Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich (web/c)"));
  // The failed upload must not create the folder.
  EXPECT_FALSE(std::filesystem::exists(secure_.server->Root() / "web/c"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, SecureTransferTest,
                         ::testing::Values(Protocol::Ftpes, Protocol::Ftps, Protocol::Sftp), ProtocolName);

// Runs without the fixture and without a stored fingerprint, so only the known_hosts file in the
// temporary HOME can make the server trusted.
TEST(SftpKnownHostsTest, AKeyInKnownHostsIsTrustedForItsPortOnly) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  test::TestSftpServer server;
  test::TempDir home;
  test::ScopedEnv homeVariable("HOME", home.Path().string());
  test::TempDir local;
  FtpLogin login;
  login.server = server.ServerField();
  login.user = server.User();
  login.password = server.Password();
  std::optional<ServerIdentity> unverified;
  login.onUnverifiedServer = [&](const ServerIdentity& identity) { unverified = identity; };
  CurlFtpClient client;
  std::string status;

  // The same key for the host on another port does not count.
  std::filesystem::create_directories(home.Path() / ".ssh");
  const std::string line = server.KnownHostsLine();
  // keyPart runs from the first space on and keeps the key without the host part.
  const std::string keyPart = line.substr(line.find(' '));
  test::WriteFileBytes(home.Path() / ".ssh/known_hosts", "[127.0.0.1]:1" + keyPart + "\n");
  EXPECT_EQ(client.UploadOneFile(login, true, local.Write("a.bin", "x"), "", "a.bin", status), -1);
  EXPECT_TRUE(unverified.has_value());
  // An empty server log shows the refusal came before authentication.
  EXPECT_THAT(server.Commands(), IsEmpty());

  test::WriteFileBytes(home.Path() / ".ssh/known_hosts", line + "\n");
  unverified.reset();
  // With the line for the right host and port, the server is trusted without a stored fingerprint,
  // and the login goes through.
  EXPECT_EQ(client.UploadOneFile(login, true, local.Write("a.bin", "x"), "", "a.bin", status), 0) << status;
  EXPECT_FALSE(unverified.has_value());
  EXPECT_THAT(server.Commands(), Contains(HasSubstr("Accepted password for kestrava-ftptest")));

  // Known, but with another key: a changed server, named as such.
  test::TestSftpServer other;
  login.server = other.ServerField();
  // The first server's key is written for the second server's port, so the host is known but its
  // key differs.
  test::WriteFileBytes(home.Path() / ".ssh/known_hosts",
                       "[127.0.0.1]:" + std::to_string(other.Port()) + keyPart + "\n");
  EXPECT_EQ(client.UploadOneFile(login, true, local.Write("a.bin", "x"), "", "a.bin", status), -1);
  ASSERT_TRUE(unverified.has_value());
  EXPECT_TRUE(unverified->changed);
  // knownFingerprint is the one from known_hosts, and fingerprint is the one the second server
  // presented.
  EXPECT_EQ(unverified->knownFingerprint, server.HostKeyFingerprint());
  EXPECT_EQ(unverified->fingerprint, other.HostKeyFingerprint());
  EXPECT_THAT(other.Commands(), IsEmpty());
}

// A batch shares one SSH login; OpenSSH's server does not rename over a file, which is noted once
// and then handled by removing the old file right before the rename.
TEST(SftpSessionTest, ABatchLogsInOnceAndReplacesThroughRemoveAndRename) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  test::TestSftpServer server;
  test::TempDir home;
  test::ScopedEnv homeVariable("HOME", home.Path().string());
  test::TempDir local;
  FtpLogin login;
  login.server = server.ServerField();
  login.user = server.User();
  login.password = server.Password();
  login.fingerprint = server.HostKeyFingerprint();
  std::vector<std::string> notices;
  login.onNotice = [&](const std::string& text) { notices.push_back(text); };
  CurlFtpClient client;
  std::string status;

  // The existing file makes every round, the first included, a replacement.
  server.PutFile("a.htm", "alt");
  client.BeginBatch();
  for (int round = 0; round < 3; ++round) {
    const std::string content = "Runde " + std::to_string(round);
    ASSERT_EQ(client.UploadOneFile(login, true, local.Write("a.htm", content), "", "a.htm", status), 0) << status;
    EXPECT_EQ(test::ReadFileBytes(server.Root() / "a.htm"), content);
  }
  ASSERT_EQ(client.DeleteOneFile(login, "", "a.htm", status), 0) << status;
  // Already gone: nothing to delete is no failure.
  EXPECT_EQ(client.DeleteOneFile(login, "", "a.htm", status), 0) << status;
  // Inside the batch the session stays open after both deletes.
  EXPECT_EQ(server.OpenControlConnections(), 1);
  client.EndBatch();

  EXPECT_EQ(server.WaitForNoControlConnections(), 0);
  int logins = 0;
  for (const auto& line : server.Commands()) logins += line.find("Accepted password") != std::string::npos ? 1 : 0;
  EXPECT_EQ(logins, 1);
  // The rename behaviour is noted once per batch, and the notice names the server with its port.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], HasSubstr("sftp://127.0.0.1:" + std::to_string(server.Port())));
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "a.htm"));
}

// A file written to while it is sent is never published; the copy under the temporary name goes.
TEST(SftpSessionTest, AFileWrittenToDuringItsUploadIsNotPublished) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  test::TestSftpServer server;
  test::TempDir home;
  test::ScopedEnv homeVariable("HOME", home.Path().string());
  test::TempDir local;
  FtpLogin login;
  login.server = server.ServerField();
  login.user = server.User();
  login.password = server.Password();
  login.fingerprint = server.HostKeyFingerprint();
  const std::filesystem::path file = local / "log.txt";
  // 256 << 20 is 268,435,456 bytes, so the transfer lasts long enough for the writer to act.
  test::WriteFileBytes(file, std::string(256 << 20, 'x'));  // long enough to be caught in flight
  server.PutFile("log.txt", "alt");
  // Lists the server root entries starting with ".kestrava-", the prefix of temporary upload
  // names.
  const auto temporaryFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.Root())) {
      if (entry.path().filename().string().starts_with(".kestrava-")) names.push_back(entry.path().filename());
    }
    return names;
  };
  // A temporary file on the server shows the upload has begun. Only then does the thread append
  // "mehr" to the local source.
  std::thread writer([&] {
    while (temporaryFiles().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::FILE* out = std::fopen(file.c_str(), "ab");
    std::fputs("mehr", out);
    std::fclose(out);
  });
  CurlFtpClient client;
  std::string status;
  const int result = client.UploadOneFile(login, true, file.string(), "", "log.txt", status);
  // Joined before the checks, so the append has happened by the time the result is read.
  writer.join();
  // kFtpSourceChanged is a result of its own, separate from the -1 of other failures.
  EXPECT_EQ(result, kFtpSourceChanged) << status;
  EXPECT_THAT(status, HasSubstr("geändert"));
  // The old content stays, since the changed upload is never renamed over it.
  EXPECT_EQ(test::ReadFileBytes(server.Root() / "log.txt"), "alt");
  EXPECT_THAT(temporaryFiles(), IsEmpty());
}

// Explicit TLS never falls back to plain FTP: a server without TLS never sees the login.
TEST(FtpesFallbackTest, AServerWithoutTlsIsRefusedBeforeThePassword) {
  KESTRAVA_SKIP_WITHOUT_VSFTPD();
  // A vsftpd server started without TLS options.
  test::TestVsftpdServer plain;
  test::TempDir local;
  FtpLogin login = LoginFor(plain);
  login.server = "ftpes://" + plain.Address();
  CurlFtpClient client;
  std::string status;
  EXPECT_EQ(client.UploadOneFile(login, true, local.Write("a.bin", "x"), "", "a.bin", status), -1);

  // The client did ask for TLS with AUTH, but stopped after the refusal and never sent USER or
  // PASS.
  EXPECT_THAT(CommandsWithVerb(plain.Commands(), "AUTH"), Not(IsEmpty()));
  EXPECT_THAT(CommandsWithVerb(plain.Commands(), "USER"), IsEmpty());
  EXPECT_THAT(CommandsWithVerb(plain.Commands(), "PASS"), IsEmpty());
  // 64 is libcurl's CURLE_USE_SSL_FAILED.
  EXPECT_THAT(status, ::testing::StartsWith("InternetConnect error code: 64 "));
}

TEST(ActiveTlsTest, ActiveModeOverTlsIsRefusedWithoutConnecting) {
  FtpLogin login;
  // No server is started in this test, so the refusal has to come from the settings alone.
  login.server = "ftpes://127.0.0.1:1";
  login.activeMode = true;
  test::TempDir local;
  CurlFtpClient client;
  std::string status;
  EXPECT_EQ(client.UploadOneFile(login, true, local.Write("a.bin", "x"), "", "a.bin", status), -1);
  EXPECT_THAT(status, HasSubstr("Aktives FTP ist mit TLS nicht möglich"));
}

}  // namespace
}  // namespace kestrava
