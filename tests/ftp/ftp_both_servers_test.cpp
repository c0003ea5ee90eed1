// The core paths against both servers: pyftpdlib and the stricter vsftpd, each in active and
// passive mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "live_server_fixture.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;
namespace fs = std::filesystem;

// Selects which live server SetUp starts for a test instance.
enum class ServerKind { kPyftpdlib, kVsftpd };

// One test parameter: a server kind plus whether the login asks for the active data connection;
// the four combinations are listed at the instantiation below.
struct ServerMode {
  ServerKind kind;
  bool activeMode;
};

// Builds the test-name suffix from both fields, e.g. {kVsftpd, true} gives "VsftpdActive" and
// {kPyftpdlib, false} gives "PyftpdlibPassive".
std::string LabelOf(const ServerMode& mode) {
  return std::string(mode.kind == ServerKind::kVsftpd ? "Vsftpd" : "Pyftpdlib") +
         (mode.activeMode ? "Active" : "Passive");
}
// Printing a parameter uses the same label as the test name, so failure output and the instance
// name match.
std::ostream& operator<<(std::ostream& out, const ServerMode& mode) { return out << LabelOf(mode); }
// Name generator handed to INSTANTIATE_TEST_SUITE_P.
std::string Label(const ::testing::TestParamInfo<ServerMode>& info) { return LabelOf(info.param); }

class BothServersTest : public ::testing::TestWithParam<ServerMode> {
 protected:
  // Both branches mark "nur-lesen" as a folder without write permission, which the refusal test
  // uploads into; the vsftpd branch first skips the test where that server is not available.
  void SetUp() override {
    if (GetParam().kind == ServerKind::kVsftpd) {
      KESTRAVA_SKIP_WITHOUT_VSFTPD();
      server_ = std::make_unique<test::TestVsftpdServer>(test::TestVsftpdOptions{.noWriteDirs = {"nur-lesen"}});
    } else {
      test::TestFtpServerOptions options;
      options.noWriteDirs = {"nur-lesen"};
      server_ = std::make_unique<test::TestFtpServer>(options);
    }
    // The folder name holds a space, so every test here also covers paths with spaces.
    server_->MakeFolder("htdocs/Unter Ordner");
  }
  // A fresh login per call, with the active flag taken from the current parameter.
  FtpLogin Login() const { return LoginFor(*server_, GetParam().activeMode); }
  // Writes the bytes into the temporary folder and returns the path string the client expects.
  std::string Local(const std::string& name, const std::string& bytes) {
    WriteFileBytes(local_ / name, bytes);
    return (local_ / name).string();
  }

  std::unique_ptr<test::LiveFtpServer> server_;
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

TEST_P(BothServersTest, BinaryUploadAndDeleteInASubfolder) {
  // The expected bytes are compared byte for byte after a binary upload, so any changed byte fails
  // the test.
  const std::string bytes = AllByteValues(64);
  const std::string file = Local("bild.bin", bytes);
  const fs::path stored = server_->Root() / "htdocs" / "Unter Ordner" / "Bild #1.bin";

  // Upload names the folder absolutely, delete relatively; the CWD check below expects exactly
  // these two commands in this order, one per operation, with the folder sent as given.
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "/htdocs/Unter Ordner", "Bild #1.bin", status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(stored), bytes);
  ASSERT_EQ(client_.DeleteOneFile(Login(), "htdocs/Unter Ordner", "Bild #1.bin", status_), 0) << status_;
  EXPECT_FALSE(fs::exists(stored));

  const auto commands = server_->Commands();
  EXPECT_EQ(CommandsWithVerb(commands, "CWD"),
            (std::vector<std::string>{"CWD /htdocs/Unter Ordner", "CWD htdocs/Unter Ordner"}));
  // Only the final name, with its space and '#', may appear among the published names.
  EXPECT_EQ(PublishedNames(commands), std::vector<std::string>{"Bild #1.bin"});
  EXPECT_EQ(CommandsWithVerb(commands, "DELE"), std::vector<std::string>{"DELE Bild #1.bin"});
  // Both sessions must have closed their control connections.
  EXPECT_EQ(server_->WaitForNoControlConnections(), 0);
}

TEST_P(BothServersTest, AsciiUploadIsStoredWithUnixLineEnds) {
  // Mixed line ends: CRLF pairs and a bare LF.
  const std::string file = Local("text.htm", "eins\r\nzwei\ndrei\r\n");
  // The second argument false selects ASCII mode; an empty folder uploads into the server root.
  ASSERT_EQ(client_.UploadOneFile(Login(), false, file, "", "text.htm", status_), 0) << status_;
  // Each CRLF becomes LF, and the bare LF stays a single LF rather than being doubled.
  EXPECT_EQ(ReadFileBytes(server_->Root() / "text.htm"), "eins\nzwei\ndrei\n");
}

TEST_P(BothServersTest, RefusalsNameTheStepAndCarryTheServersReply) {
  const std::string file = Local("f.htm", "x");

  EXPECT_EQ(client_.UploadOneFile(WithoutFolderCreation(Login()), true, file, "/fehlt", "f.htm", status_), -1);
  // rfind with position 0 is a prefix test: the status starts with the step name and curl code 21.
  EXPECT_EQ(status_.rfind("FtpSetCurrentDirectory error code: 21 ", 0), 0u) << status_;
  // The server's own reply follows on a new line after CR LF.
  EXPECT_NE(status_.find("\r\n550"), std::string::npos) << status_;

  EXPECT_EQ(client_.UploadOneFile(Login(), true, file, "/nur-lesen", "f.htm", status_), -1);
  // A write refused in the read-only folder is reported by the put step with code 25.
  EXPECT_EQ(status_.rfind("FtpPutFile error code: 25 ", 0), 0u) << status_;
  EXPECT_NE(status_.find("\r\n55"), std::string::npos) << status_;  // 550 or 553, as the server likes
  EXPECT_FALSE(fs::exists(server_->Root() / "nur-lesen" / "f.htm"));

  // A copy of the login with a spoiled password, so the correct password is known and can be
  // searched for in the status.
  FtpLogin wrong = Login();
  wrong.password += "x";
  EXPECT_EQ(client_.DeleteOneFile(wrong, "", "f.htm", status_), -1);
  EXPECT_EQ(status_.rfind("InternetConnect error code: 67 ", 0), 0u) << status_;
  EXPECT_NE(status_.find("\r\n530"), std::string::npos) << status_;
  // Neither the wrong password nor the right one may appear; this checks the right one.
  EXPECT_EQ(status_.find(server_->Password()), std::string::npos) << status_;

  EXPECT_EQ(server_->WaitForNoControlConnections(), 0);
}

// Four instances: each server in passive and in active mode.
INSTANTIATE_TEST_SUITE_P(Servers, BothServersTest,
                         ::testing::Values(ServerMode{ServerKind::kPyftpdlib, false},
                                           ServerMode{ServerKind::kPyftpdlib, true},
                                           ServerMode{ServerKind::kVsftpd, false},
                                           ServerMode{ServerKind::kVsftpd, true}),
                         Label);

}  // namespace
}  // namespace kestrava
