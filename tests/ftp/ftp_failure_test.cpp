// Failures against the real server: the operation name, curl's code, the German message and the
// server's refusing reply in the error text, the password in no text, and no control connection left open afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "live_server_fixture.h"
#include "support/tcp_probe.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;
namespace fs = std::filesystem;

// What a failure case may use.
struct FailureContext {
  // References into the fixture, so a case lambda writes into the same status and uses the same
  // server and client the test then checks.
  const test::TestFtpServer& server;
  CurlFtpClient& client;
  std::string localFile;
  std::string& status;

  // Login for this server with the default mode.
  FtpLogin Login() const { return LoginFor(server); }
};

// One failure scenario: run returns the client's result, and the remaining fields state the
// expected status text and side effects.
struct FailureCase {
  std::string label;
  std::function<int(FailureContext&)> run;
  std::string operation;
  int code;                  // CURLcode
  std::string message;       // the German text after "Message: "
  std::string replyPrefix;   // the server's reply after CR LF; empty: the server did not refuse
  bool nothingSent = false;  // refused before a byte went to the server
};

// Printing a case shows only its label, which also names the test instance.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.label; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  // server_ is declared before local_ and both are built before this body runs, so both folders
  // exist here; fest.htm in the read-only folder is the file every case must leave unchanged.
  FailureTest() {
    WriteFileBytes(local_ / "seite.htm", "<html>");
    WriteFileBytes(server_.Root() / "nur-lesen" / "fest.htm", "bleibt");
  }

  // Static so it can be used in the default member initializer of server_.
  static test::TestFtpServerOptions WithReadOnlyFolder() {
    test::TestFtpServerOptions options;
    options.noWriteDirs = {"nur-lesen"};
    return options;
  }
  test::TestFtpServer server_{WithReadOnlyFolder()};
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

// Checks the whole status layout for one case, then that the session is closed and nothing on the
// server changed.
TEST_P(FailureTest, FailsWithTheStepsNameCodeAndReplyAndClosesTheSession) {
  const FailureCase& param = GetParam();
  FailureContext context{server_, client_, (local_ / "seite.htm").string(), status_};

  EXPECT_EQ(param.run(context), -1);
  // The first line must read e.g. "InternetConnect error code: 67 Message: Anmeldung abgelehnt:
  // Benutzername oder Passwort ist falsch".
  const std::string head =
      param.operation + " error code: " + std::to_string(param.code) + " Message: " + param.message;
  EXPECT_EQ(status_.substr(0, status_.find("\r\n")), head);
  const auto lineBreak = status_.find("\r\n");
  if (param.replyPrefix.empty()) {
    // Without a refusing reply the status is a single line with no CR LF at all.
    EXPECT_EQ(lineBreak, std::string::npos) << status_;
  } else {
    ASSERT_NE(lineBreak, std::string::npos) << status_;
    // After the first CR LF comes the reply, which must start with e.g. "530"; lineBreak + 2 skips
    // the CR LF.
    EXPECT_EQ(status_.substr(lineBreak + 2, param.replyPrefix.size()), param.replyPrefix) << status_;
    // No further line feed: exactly one reply line is carried.
    EXPECT_EQ(status_.find('\n', lineBreak + 2), std::string::npos) << "one reply line only: " << status_;
  }
  EXPECT_EQ(status_.find(server_.Password()), std::string::npos) << status_;
  if (param.nothingSent) {
    // For failures before any byte goes out, the server logged no command.
    EXPECT_TRUE(server_.Commands().empty()) << "the server got a connection";
  }
  EXPECT_EQ(server_.WaitForNoControlConnections(), 0) << "a control connection stayed open";
  EXPECT_EQ(ReadFileBytes(server_.Root() / "nur-lesen" / "fest.htm"), "bleibt");
  // No temporary upload file may remain anywhere below the root.
  EXPECT_EQ(TemporaryFilesBelow(server_.Root()), std::vector<std::string>{});
}

// Binary upload of the prepared page, under "x.htm" unless a name is given.
int UploadPage(FailureContext& c, const FtpLogin& login, const std::string& dir, const std::string& name = "x.htm") {
  return c.client.UploadOneFile(login, true, c.localFile, dir, name, c.status);
}

// Numeric CURLcode values, as ints because FailureCase.code is an int and the expected text holds
// the number.
constexpr int kUrlMalformat = 3, kCouldntResolve = 6, kCouldntConnect = 7, kQuoteError = 21, kUploadFailed = 25,
              kReadError = 26, kLoginDenied = 67;

INSTANTIATE_TEST_SUITE_P(
    RealServer, FailureTest,
    ::testing::Values(
        FailureCase{"HostDoesNotResolve",
                    [](FailureContext& c) {
                      FtpLogin login = c.Login();
                      // The reserved .invalid domain never resolves, so the lookup fails before
                      // any connection.
                      login.server = "kestrava-nosuch.invalid";
                      return UploadPage(c, login, "");
                    },
                    "InternetConnect", kCouldntResolve, "Der Servername wurde nicht gefunden (kestrava-nosuch.invalid)",
                    "", true},
        FailureCase{"NothingListensOnThePort",
                    [](FailureContext& c) {
                      FtpLogin login = c.Login();
                      // A port from FreeTcpPort, taken to have no listener, so the connect is
                      // refused.
                      login.server = "127.0.0.1:" + std::to_string(test::FreeTcpPort());
                      return UploadPage(c, login, "");
                    },
                    "InternetConnect", kCouldntConnect,
                    "Keine Verbindung zum Server möglich (nicht erreichbar oder Verbindung abgelehnt)", "", true},
        FailureCase{"ServerFieldWithPath",
                    [](FailureContext& c) {
                      FtpLogin login = c.Login();
                      // A path inside the server field makes the URL unusable, and the client
                      // refuses it before connecting.
                      login.server += "/htdocs";
                      return UploadPage(c, login, "");
                    },
                    "InternetConnect", kUrlMalformat, "Angabe nicht verwendbar (Ungültiger Servername)", "", true},
        FailureCase{"WrongPassword",
                    [](FailureContext& c) {
                      FtpLogin login = c.Login();
                      login.password = "falsch";
                      return UploadPage(c, login, "");
                    },
                    "InternetConnect", kLoginDenied, "Anmeldung abgelehnt: Benutzername oder Passwort ist falsch",
                    "530"},
        FailureCase{"MissingRemoteDirectoryOnUpload",
                    [](FailureContext& c) { return UploadPage(c, WithoutFolderCreation(c.Login()), "/gibt/es/nicht"); },
                    "FtpSetCurrentDirectory", kQuoteError,
                    "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich (/gibt/es/nicht)", "550"},
        FailureCase{
            "MissingRemoteDirectoryOnDelete",
            [](FailureContext& c) { return c.client.DeleteOneFile(c.Login(), "gibt-es-nicht", "x.htm", c.status); },
            "FtpSetCurrentDirectory", kQuoteError,
            "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich (gibt-es-nicht)", "550"},
        FailureCase{"NoWritePermissionInFolder",
                    [](FailureContext& c) { return UploadPage(c, c.Login(), "/nur-lesen", "fest.htm"); }, "FtpPutFile",
                    kUploadFailed, "Der Server hat das Hochladen abgelehnt (keine Schreibberechtigung)", "550"},
        FailureCase{"ReadOnlyUser",
                    [](FailureContext& c) {
                      FtpLogin login = c.Login();
                      // The read-only account can log in but not store, so the refusal comes from
                      // the put step.
                      login.user = c.server.ReadOnlyUser();
                      return UploadPage(c, login, "");
                    },
                    "FtpPutFile", kUploadFailed, "Der Server hat das Hochladen abgelehnt (keine Schreibberechtigung)",
                    "550"},
        FailureCase{
            "DeleteWithoutPermission",
            [](FailureContext& c) { return c.client.DeleteOneFile(c.Login(), "/nur-lesen", "fest.htm", c.status); },
            "FtpDeleteFile", kQuoteError, "Der Server hat das Löschen der Datei abgelehnt", "550"},
        FailureCase{"LocalFileMissing",
                    [](FailureContext& c) {
                      // A path next to the real file that does not exist.
                      return c.client.UploadOneFile(c.Login(), true, c.localFile + ".fehlt", "", "x.htm", c.status);
                    },
                    "FtpPutFile", kReadError, "Die lokale Datei ließ sich nicht lesen (Datei nicht gefunden)", "",
                    true},
        FailureCase{"LocalFileIsAFifo",  // opening it must not wait for a writer
                    [](FailureContext& c) {
                      const std::string fifo = c.localFile + ".fifo";
                      // If the FIFO cannot be made, returning 0 makes the -1 expectation fail
                      // instead of passing unnoticed.
                      if (::mkfifo(fifo.c_str(), 0600) != 0) return 0;
                      return c.client.UploadOneFile(c.Login(), true, fifo, "", "x.htm", c.status);
                    },
                    "FtpPutFile", kReadError, "Die lokale Datei ließ sich nicht lesen (keine gewöhnliche Datei)", "",
                    true},
        FailureCase{"LocalFileFailsWhileRead",  // a folder opens, but reading it fails (EISDIR)
                    [](FailureContext& c) {
                      // The local file's parent folder; it opens but reading fails, and a
                      // connection may already exist, so nothingSent stays false.
                      const std::string folder = fs::path(c.localFile).parent_path().string();
                      return c.client.UploadOneFile(c.Login(), false, folder, "", "x.htm", c.status);
                    },
                    "FtpPutFile", kReadError, "Die lokale Datei ließ sich nicht lesen (ist ein Verzeichnis)", ""}),
    [](const auto& info) { return info.param.label; });

// ---- control characters: refused before a byte goes out, so no second command can be smuggled in

struct InjectionCase {
  // A field with a control character and the step that must refuse it.
  std::string label;
  std::function<int(CurlFtpClient&, FtpLogin, const std::string& localFile, std::string& status)> run;
  std::string operation;
};

// Printing a case shows its label.
std::ostream& operator<<(std::ostream& out, const InjectionCase& c) { return out << c.label; }

class ControlCharacterTest : public ::testing::TestWithParam<InjectionCase> {
 protected:
  test::TestFtpServer server_;
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

// Each case carries "DELE other"; the two "other" files would vanish if that command reached the
// server.
TEST_P(ControlCharacterTest, IsRefusedBeforeAnythingIsSent) {
  WriteFileBytes(server_.Root() / "other", "must survive");
  WriteFileBytes(server_.Root() / "sub" / "other", "must survive");
  WriteFileBytes(local_ / "f.txt", "x");

  EXPECT_EQ(GetParam().run(client_, LoginFor(server_), (local_ / "f.txt").string(), status_), -1);
  // Every case fails with code 3 and a message naming control characters, prefixed by the refusing
  // step.
  EXPECT_EQ(
      status_.rfind(GetParam().operation + " error code: 3 Message: Angabe nicht verwendbar (Steuerzeichen im ", 0), 0u)
      << status_;
  EXPECT_NE(status_.find("Steuerzeichen"), std::string::npos) << status_;
  // The refusal comes before any connection: the server logged nothing.
  EXPECT_TRUE(server_.Commands().empty()) << "the server got a connection";
  EXPECT_EQ(ReadFileBytes(server_.Root() / "other"), "must survive");
  EXPECT_EQ(ReadFileBytes(server_.Root() / "sub" / "other"), "must survive");
  EXPECT_EQ(status_.find(server_.Password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ControlCharacterTest,
    ::testing::Values(InjectionCase{"DeleteName",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string&, std::string& s) {
                                      // CR LF in a file name to delete.
                                      return c.DeleteOneFile(l, "", "x\r\nDELE other", s);
                                    },
                                    "FtpDeleteFile"},
                      InjectionCase{"UploadName",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string& f, std::string& s) {
                                      // CR LF in the name of an upload into "sub".
                                      return c.UploadOneFile(l, true, f, "sub", "x\r\nDELE other", s);
                                    },
                                    "FtpPutFile"},
                      InjectionCase{"Directory",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string&, std::string& s) {
                                      // CR LF in the folder, refused by the directory step.
                                      return c.DeleteOneFile(l, "sub\r\nDELE other", "x", s);
                                    },
                                    "FtpSetCurrentDirectory"},
                      InjectionCase{"User",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string&, std::string& s) {
                                      // CR LF appended to the user name, refused by the connect
                                      // step.
                                      l.user += "\r\nDELE other";
                                      return c.DeleteOneFile(l, "", "x", s);
                                    },
                                    "InternetConnect"},
                      InjectionCase{"Password",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string& f, std::string& s) {
                                      // A bare LF is refused as well as CR LF.
                                      l.password += "\nDELE other";
                                      return c.UploadOneFile(l, true, f, "", "y", s);
                                    },
                                    "InternetConnect"},
                      InjectionCase{"NulInName",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string&, std::string& s) {
                                      // The explicit length keeps the NUL byte; without it the
                                      // string would end at NUL and become "other", naming a real
                                      // file.
                                      return c.DeleteOneFile(l, "", std::string("other\0.bak", 10), s);
                                    },
                                    "FtpDeleteFile"},
                      InjectionCase{"TabInDirectory",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string& f, std::string& s) {
                                      // A tab counts as a control character too.
                                      return c.UploadOneFile(l, false, f, "a\tb", "y", s);
                                    },
                                    "FtpSetCurrentDirectory"},
                      InjectionCase{"DelInName",
                                    [](CurlFtpClient& c, FtpLogin l, const std::string& f, std::string& s) {
                                      // So does DEL (0x7F).
                                      return c.UploadOneFile(l, false, f, "", "y\x7F", s);
                                    },
                                    "FtpPutFile"}),
    [](const auto& info) { return info.param.label; });

// ---- time limits and cancellation

TEST(FtpTimeoutTest, ServerThatAcceptsAndNeverAnswersFailsAtTheReplyLimit) {
  // serverReply of one second is the limit that must end the wait; code 28 is curl's timeout.
  test::SilentTcpServer silent;
  FtpTimeouts timeouts;
  timeouts.serverReply = std::chrono::seconds(1);
  CurlFtpClient client(timeouts);
  std::string status;
  EXPECT_EQ(client.DeleteOneFile(FtpLogin{silent.Address(), "u", "p", false}, "", "x", status), -1);
  EXPECT_EQ(status,
            "InternetConnect error code: 28 Message: Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet");
}

// A listener whose accept queue is full: the kernel drops further connection attempts (SYNs), so a
// client's TCP connect never completes — the model of a server behind a black hole.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    // Port 0 in the zeroed address lets the kernel choose; getsockname then reads the chosen port
    // back.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Backlog 0 keeps the accept queue as small as the kernel allows; any failed step throws.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("listener");
    }
    port_ = ntohs(address.sin_port);
    // Fill the queue with connections nobody accepts.
    for (int i = 0; i < 2; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(client, reinterpret_cast<sockaddr*>(&address), length);
      fillers_.push_back(client);
    }
    // Gives the handshakes time to settle before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullBacklogListener() {
    // Closing the fillers and the listener frees the port.
    for (const int fd : fillers_) close(fd);
    close(listener_);
  }
  // The loopback address with the chosen port, in the client's "host:port" form.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(FtpTimeoutTest, ConnectionThatNeverCompletesFailsAtTheConnectLimit) {
  FullBacklogListener blackHole;
  FtpTimeouts timeouts;
  timeouts.connect = std::chrono::milliseconds(1500);
  timeouts.serverReply = std::chrono::seconds(120);  // only the connect limit may end it in time
  CurlFtpClient client(timeouts);
  std::string status;
  // The connect limit of 1.5 s ends the attempt with code 28 and the same text as a missing reply.
  EXPECT_EQ(client.DeleteOneFile(FtpLogin{blackHole.Address(), "u", "p", false}, "", "x", status), -1);
  EXPECT_EQ(status,
            "InternetConnect error code: 28 Message: Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet");
}

TEST(FtpTimeoutTest, UploadWhoseDataLinkStallsFailsAtTheLowSpeedLimit) {
  test::TestFtpServerOptions stalling;
  stalling.stallUploads = true;
  // This server stalls uploads, so the data connection stops moving.
  test::TestFtpServer server(stalling);
  test::TempDir local;
  // Larger than what the socket buffers on both sides can swallow, so the sending really stops.
  WriteFileBytes(local / "gross.zip", std::string(64 << 20, 'x'));
  FtpTimeouts timeouts;
  // Two seconds without progress must end the transfer; the long reply limit cannot end it first.
  timeouts.lowSpeedTime = std::chrono::seconds(2);
  timeouts.serverReply = std::chrono::seconds(120);
  CurlFtpClient client(timeouts);
  std::string status;
  EXPECT_EQ(client.UploadOneFile(LoginFor(server), true, (local / "gross.zip").string(), "", "gross.zip", status), -1);
  // Same code 28, but the transfer step gets its own text.
  EXPECT_EQ(status, "FtpPutFile error code: 28 Message: Zeitüberschreitung: Die Übertragung kam zu lange nicht voran");
}

TEST(FtpCancelTest, CancelEndsAWaitForAReplyAndEveryLaterOperation) {
  test::SilentTcpServer silent;
  FtpTimeouts timeouts;
  timeouts.serverReply = std::chrono::seconds(120);  // only Cancel can end it in time
  CurlFtpClient client(timeouts);
  std::string status;
  // Cancels after 300 ms from a second thread while the client waits for a reply.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.Cancel();
  });
  const int result = client.DeleteOneFile(FtpLogin{silent.Address(), "u", "p", false}, "", "x", status);
  canceller.join();
  EXPECT_EQ(result, -1);
  // Code 42 is curl's aborted-by-callback, reported as the connect step.
  EXPECT_EQ(status, "InternetConnect error code: 42 Message: Vorgang abgebrochen");

  test::TestFtpServer server;
  // Cancel stays in force: a later operation on the same client fails without even connecting.
  EXPECT_EQ(client.DeleteOneFile(LoginFor(server), "", "x", status), -1);
  EXPECT_NE(status.find("Vorgang abgebrochen"), std::string::npos) << status;
  EXPECT_TRUE(server.Commands().empty());
}

TEST(FtpCancelTest, CancelEndsARunningUploadAndClosesTheSession) {
  test::TestFtpServer server;
  CurlFtpClient client;
  std::string status;
  int result = 0;
  // /dev/zero never ends: only Cancel can stop this upload.
  std::thread upload([&] { result = client.UploadOneFile(LoginFor(server), true, "/dev/zero", "", "z", status); });
  // It grows under its temporary name.
  const auto storedBytes = [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(server.Root())) {
      if (entry.is_regular_file(ignored)) return entry.file_size(ignored);
    }
    return std::uintmax_t{0};
  };
  while (storedBytes() < (1u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.Cancel();
  upload.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(status, "FtpPutFile error code: 42 Message: Vorgang abgebrochen");
  EXPECT_EQ(server.WaitForNoControlConnections(), 0);
  // Nothing half-written stays behind: neither the target nor the temporary copy.
  EXPECT_TRUE(fs::is_empty(server.Root()));
}

// ---- the login stays secret

TEST(FtpSecrecyTest, NothingIsPrintedAndNoTextShowsThePassword) {
  test::TestFtpServer server;
  test::TempDir local;
  WriteFileBytes(local / "f.txt", "x");
  CurlFtpClient client;
  // One status per call below: success, missing folder, unknown user.
  std::vector<std::string> statuses(3);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  client.UploadOneFile(LoginFor(server), true, (local / "f.txt").string(), "", "f.txt", statuses[0]);
  client.UploadOneFile(WithoutFolderCreation(LoginFor(server)), true, (local / "f.txt").string(), "/fehlt", "f.txt",
                       statuses[1]);
  FtpLogin wrongUser = LoginFor(server);
  wrongUser.user = "niemand";
  client.DeleteOneFile(wrongUser, "", "f.txt", statuses[2]);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  // The successful upload reports exactly "OK".
  EXPECT_EQ(statuses[0], "OK");
  // No status, success included, may contain the password.
  for (const auto& status : statuses) EXPECT_EQ(status.find(server.Password()), std::string::npos) << status;
  EXPECT_NE(statuses[1].find("FtpSetCurrentDirectory"), std::string::npos);
  EXPECT_NE(statuses[2].find("InternetConnect"), std::string::npos);
}

}  // namespace
}  // namespace kestrava
