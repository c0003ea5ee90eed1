// One connection for many operations, folders made on the way, uploads that never show a partial
// file, and the one reconnect after a lost connection — against both real servers where they can
// show it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "live_server_fixture.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;
namespace fs = std::filesystem;

// Parameter of EitherServerTest that selects which live server a test runs against.
enum class ServerKind { kPyftpdlib, kVsftpd };

std::string LabelOf(ServerKind kind) { return kind == ServerKind::kVsftpd ? "Vsftpd" : "Pyftpdlib"; }
// Turns the parameter into the suffix of each instantiated test name.
std::string Label(const ::testing::TestParamInfo<ServerKind>& info) { return LabelOf(info.param); }

// The same server either way; vsftpd skips where it cannot run.
class EitherServerTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  // Every test calls this first. When the vsftpd skip takes effect, server_ stays null, which is
  // why each test returns at once when server_ is empty. Both option sets are passed in, but only
  // the one for the chosen server is used.
  void Start(test::TestFtpServerOptions pyOptions = {}, test::TestVsftpdOptions vsOptions = {}) {
    if (GetParam() == ServerKind::kVsftpd) {
      KESTRAVA_SKIP_WITHOUT_VSFTPD();
      server_ = std::make_unique<test::TestVsftpdServer>(vsOptions);
    } else {
      server_ = std::make_unique<test::TestFtpServer>(pyOptions);
    }
  }
  // Writes the bytes into the local temporary directory and returns the path as the string that
  // UploadOneFile takes.
  std::string Local(const std::string& name, const std::string& bytes) {
    WriteFileBytes(local_ / name, bytes);
    return (local_ / name).string();
  }
  // Builds a fresh login for each call; its callbacks append to created_ and notices_, so tests
  // can check which folders were reported and in what order.
  FtpLogin Login() {
    FtpLogin login = LoginFor(*server_);
    login.onFolderCreated = [this](const std::string& folder) { created_.push_back(folder); };
    login.onNotice = [this](const std::string& text) { notices_.push_back(text); };
    return login;
  }

  std::unique_ptr<test::LiveFtpServer> server_;
  test::TempDir local_;
  // A member rather than a local, so a batch begun in one statement carries over to the calls that
  // follow.
  CurlFtpClient client_;
  std::string status_;
  std::vector<std::string> created_;
  std::vector<std::string> notices_;
};

// ---- one login per batch

TEST_P(EitherServerTest, ABatchOfUploadsAndDeletionsLogsInOnceAndQuitsAtItsEnd) {
  Start();
  if (!server_) return;
  server_->MakeFolder("htdocs/a");
  server_->MakeFolder("htdocs/b");
  server_->PutFile("htdocs/a/alt.htm", "weg");
  const std::string file = Local("seite.htm", "inhalt");

  // Operations between BeginBatch and EndBatch share one control connection and one login.
  client_.BeginBatch();
  // Relative and absolute directories in turn: each relative one is found from the login directory.
  const std::vector<std::string> dirs = {"htdocs/a", "htdocs/b", "", "/htdocs/a", "htdocs/b", "htdocs"};
  // The boolean argument alternates between true and false, so one batch uses both values.
  for (size_t i = 0; i < dirs.size(); ++i) {
    ASSERT_EQ(client_.UploadOneFile(Login(), i % 2 == 0, file, dirs[i], "f" + std::to_string(i) + ".htm", status_), 0)
        << dirs[i] << ": " << status_;
  }
  ASSERT_EQ(client_.DeleteOneFile(Login(), "htdocs/a", "alt.htm", status_), 0) << status_;
  // Checked before EndBatch, while the batch should still hold its connection open.
  EXPECT_GE(server_->OpenControlConnections(), 1) << "the batch keeps its connection";
  client_.EndBatch();

  const fs::path root = server_->Root();
  // f4 goes to htdocs/b right after the absolute /htdocs/a. If relative paths were taken from the
  // current directory instead of the login directory, it would land in htdocs/a/htdocs/b.
  for (const auto& [dir, name] : std::vector<std::pair<std::string, std::string>>{{"htdocs/a", "f0.htm"},
                                                                                  {"htdocs/b", "f1.htm"},
                                                                                  {"", "f2.htm"},
                                                                                  {"htdocs/a", "f3.htm"},
                                                                                  {"htdocs/b", "f4.htm"},
                                                                                  {"htdocs", "f5.htm"}}) {
    EXPECT_EQ(ReadFileBytes(root / dir / name), "inhalt") << dir << "/" << name;
  }
  EXPECT_FALSE(fs::exists(root / "htdocs/a/alt.htm"));
  // One login, QUIT as the last command, and no control connection left after EndBatch show that
  // the batch closed itself cleanly.
  EXPECT_EQ(server_->Logins(), 1);
  EXPECT_EQ(server_->Commands().back(), "QUIT");
  EXPECT_EQ(server_->WaitForNoControlConnections(), 0);
  // Uploads go through temporary names, and none may be left behind once the batch ends.
  EXPECT_EQ(TemporaryFilesBelow(root), std::vector<std::string>{});
}

TEST_P(EitherServerTest, WithoutABatchEveryOperationLogsInAndOut) {
  Start();
  if (!server_) return;
  const std::string file = Local("seite.htm", "inhalt");
  // Without BeginBatch, each of the three uploads opens, logs in and quits on its own.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "", "s.htm", status_), 0);
  EXPECT_EQ(server_->Logins(), 3);
  EXPECT_EQ(CommandsWithVerb(server_->Commands(), "QUIT").size(), 3u);
  EXPECT_EQ(server_->WaitForNoControlConnections(), 0);
}

// ---- missing folders

TEST_P(EitherServerTest, AFileThreeNewFoldersDeepArrivesAndEachFolderIsReported) {
  Start();
  if (!server_) return;
  server_->MakeFolder("htdocs");
  const std::string file = Local("tief.htm", "unten");
  client_.BeginBatch();
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "/htdocs/neu/tiefer/ganz unten", "tief.htm", status_), 0)
      << status_;
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "rel/zwei", "tief.htm", status_), 0) << status_;
  // A second file into an existing part of the new tree makes only what is still missing.
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "/htdocs/neu/daneben", "tief.htm", status_), 0) << status_;
  client_.EndBatch();

  EXPECT_EQ(ReadFileBytes(server_->Root() / "htdocs/neu/tiefer/ganz unten/tief.htm"), "unten");
  EXPECT_EQ(ReadFileBytes(server_->Root() / "rel/zwei/tief.htm"), "unten");
  EXPECT_EQ(ReadFileBytes(server_->Root() / "htdocs/neu/daneben/tief.htm"), "unten");
  // Each missing level is reported separately: absolute paths keep their leading slash and
  // relative ones are reported as given. The existing htdocs is not reported, and the third upload
  // adds only daneben.
  EXPECT_EQ(created_, (std::vector<std::string>{"/htdocs/neu", "/htdocs/neu/tiefer", "/htdocs/neu/tiefer/ganz unten",
                                                "rel", "rel/zwei", "/htdocs/neu/daneben"}));
  EXPECT_EQ(server_->Logins(), 1);
}

TEST_P(EitherServerTest, WithFolderCreationOffAMissingFolderFailsAsBefore) {
  Start();
  if (!server_) return;
  const std::string file = Local("f.htm", "x");
  // With folder creation off, the failed change of directory is the error, and the status carries
  // the server's 550 reply after a CRLF.
  EXPECT_EQ(client_.UploadOneFile(WithoutFolderCreation(Login()), true, file, "/neu/tief", "f.htm", status_), -1);
  EXPECT_EQ(status_.rfind("FtpSetCurrentDirectory error code: 21 Message: ", 0), 0u) << status_;
  EXPECT_NE(status_.find("\r\n550"), std::string::npos) << status_;
  EXPECT_FALSE(fs::exists(server_->Root() / "neu"));
  EXPECT_TRUE(created_.empty());
  // No MKD reaches the server at all.
  EXPECT_TRUE(CommandsWithVerb(server_->Commands(), "MKD").empty());
}

TEST_P(EitherServerTest, AFolderThatCannotBeMadeFailsAsFolderCreation) {
  test::TestFtpServerOptions py;
  py.noWriteDirs = {"nur-lesen"};
  test::TestVsftpdOptions vs;
  // Both servers get the same read-only folder, so the folder below it cannot be created on
  // either.
  vs.noWriteDirs = {"nur-lesen"};
  Start(py, vs);
  if (!server_) return;
  const std::string file = Local("f.htm", "x");
  EXPECT_EQ(client_.UploadOneFile(Login(), true, file, "/nur-lesen/neu", "f.htm", status_), -1);
  // The failure now names the directory-creation step. Matching only the 55 prefix leaves room for
  // the reply code each server chooses.
  EXPECT_EQ(status_.rfind("FtpCreateDirectory error code: 21 Message: ", 0), 0u) << status_;
  EXPECT_NE(status_.find("\r\n55"), std::string::npos) << status_;
  EXPECT_TRUE(created_.empty());
}

// ---- deletion of what is already gone

TEST_P(EitherServerTest, DeletingAFileThatIsAlreadyGoneSucceeds) {
  Start();
  if (!server_) return;
  server_->MakeFolder("htdocs");
  // Deleting a file that does not exist counts as success and reports exactly "OK".
  EXPECT_EQ(client_.DeleteOneFile(Login(), "/htdocs", "fehlt.htm", status_), 0) << status_;
  EXPECT_EQ(status_, "OK");
  // A file that is there but cannot be deleted is still an error.
  server_->MakeFolder("htdocs/ordner.htm");
  EXPECT_EQ(client_.DeleteOneFile(Login(), "/htdocs", "ordner.htm", status_), -1);
  EXPECT_EQ(status_.rfind("FtpDeleteFile error code: 21 Message: ", 0), 0u) << status_;
  EXPECT_NE(status_.find("\r\n550"), std::string::npos) << status_;
  EXPECT_TRUE(fs::is_directory(server_->Root() / "htdocs/ordner.htm"));
}

// ---- a lost connection

TEST_P(EitherServerTest, AConnectionLostInTheMiddleIsOpenedOnceMoreAndTheFileRepeated) {
  test::TestFtpServerOptions py;
  py.dropOnStor = 2;  // pyftpdlib cuts the connection at the second upload
  test::TestVsftpdOptions vs;
  vs.idleSessionTimeout = 1;  // vsftpd says "421 Timeout." while we wait between two files
  Start(py, vs);
  if (!server_) return;
  const std::string file = Local("a.htm", "eins");
  client_.BeginBatch();
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "", "a.htm", status_), 0) << status_;
  // 2500 ms is longer than the 1 s idle timeout, so the second upload finds its connection closed.
  if (GetParam() == ServerKind::kVsftpd) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "", "b.htm", status_), 0) << status_;
  ASSERT_EQ(client_.UploadOneFile(Login(), true, file, "", "c.htm", status_), 0) << status_;
  client_.EndBatch();
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) EXPECT_EQ(ReadFileBytes(server_->Root() / name), "eins");
  // Two logins mean exactly one reconnect for the whole batch, and each file arrives despite the
  // lost connection.
  EXPECT_EQ(server_->Logins(), 2);
  EXPECT_EQ(server_->WaitForNoControlConnections(), 0);
  EXPECT_EQ(TemporaryFilesBelow(server_->Root()), std::vector<std::string>{});
}

// ---- a reader never sees half a file

TEST_P(EitherServerTest, AReaderPollingTheFileSeesOnlyTheOldOrTheNewContent) {
  test::TestFtpServerOptions py;
  py.readLimit = 4 << 20;  // about a second per upload: plenty of samples
  // Only the pyftpdlib options are given, so vsftpd runs with its defaults and no read throttle.
  Start(py);
  if (!server_) return;
  const std::string oldBytes(4 << 20, 'a');
  // Old and new content differ in size (4 MiB against 5 MiB), so any partly written file shows up
  // as a size that is neither.
  const std::string newBytes(5 << 20, 'n');
  const fs::path target = server_->PutFile("seite.bin", oldBytes);
  const std::string file = Local("seite.bin", newBytes);

  std::atomic<bool> done{false};
  int samples = 0;
  std::vector<size_t> oddSizes;
  // samples and oddSizes are written only by this thread and read only after join, so they need no
  // lock.
  std::thread reader([&] {
    while (!done.load()) {
      std::error_code ignored;
      // A failed size read, for example while the name is briefly absent, is not counted as an odd
      // size.
      const auto size = fs::file_size(target, ignored);
      if (!ignored && size != oldBytes.size() && size != newBytes.size()) oddSizes.push_back(size);
      ++samples;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const int result = client_.UploadOneFile(Login(), true, file, "", "seite.bin", status_);
  done = true;
  reader.join();
  ASSERT_EQ(result, 0) << status_;
  EXPECT_EQ(ReadFileBytes(target), newBytes);
  EXPECT_EQ(oddSizes, std::vector<size_t>{}) << "of " << samples << " samples";
  // Makes sure the reader actually sampled during the upload and did not just see the finished
  // file.
  EXPECT_GT(samples, 10);
}

INSTANTIATE_TEST_SUITE_P(Servers, EitherServerTest, ::testing::Values(ServerKind::kPyftpdlib, ServerKind::kVsftpd),
                         Label);

// ---- pyftpdlib only: what the wire carries, and servers with quirks

class TranscriptTest : public ::testing::Test {
 protected:
  test::TestFtpServer server_;
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

TEST_F(TranscriptTest, OneUploadIntoANewFolder) {
  server_.MakeFolder("htdocs");
  WriteFileBytes(local_ / "index.htm", "<html>");
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, (local_ / "index.htm").string(), "/htdocs/neu", "index.htm",
                                  status_),
            0)
      << status_;
  // The first eleven commands are login and folder setup, so commands[11] is the STOR whose
  // temporary name the rest of the transcript reuses.
  std::vector<std::string> commands = server_.Commands();
  ASSERT_GE(commands.size(), 13u);
  const std::string stor = commands[11];
  ASSERT_EQ(stor.rfind("STOR ", 0), 0u) << stor;
  const std::string temporary = stor.substr(5);
  EXPECT_TRUE(IsTemporaryName(temporary)) << temporary;
  // The direct CWD to the target fails, so the client walks from the root one part at a time and
  // makes only the missing neu. It then stores under the temporary name and renames it to the
  // final name.
  EXPECT_EQ(commands,
            (std::vector<std::string>{"USER " + server_.User(), "PASS " + server_.Password(), "PWD", "CWD /htdocs/neu",
                                      "CWD /", "CWD htdocs", "CWD neu", "MKD neu", "CWD neu", "EPSV", "TYPE I",
                                      "STOR " + temporary, "RNFR " + temporary, "RNTO index.htm", "QUIT"}));
  EXPECT_EQ(ReadFileBytes(server_.Root() / "htdocs/neu/index.htm"), "<html>");
}

TEST_F(TranscriptTest, WithTemporaryNamesOffTheFileIsStoredUnderItsName) {
  WriteFileBytes(local_ / "index.htm", "<html>");
  FtpLogin login = LoginFor(server_);
  login.temporaryNames = false;
  ASSERT_EQ(client_.UploadOneFile(login, true, (local_ / "index.htm").string(), "", "index.htm", status_), 0);
  // With temporary names off there is no RNFR/RNTO pair; the file is stored directly under its
  // final name.
  EXPECT_EQ(server_.Commands(), (std::vector<std::string>{"USER " + server_.User(), "PASS " + server_.Password(), "PWD",
                                                          "EPSV", "TYPE I", "STOR index.htm", "QUIT"}));
}

TEST(FtpQuirkTest, AServerThatWillNotRenameOverAFileGetsTheTargetDeletedFirstNotedOnce) {
  test::TestFtpServerOptions options;
  // The server refuses to rename onto an existing file, which forces the delete-then-rename path.
  options.refuseRenameOver = true;
  test::TestFtpServer server(options);
  test::TempDir local;
  WriteFileBytes(local / "s.htm", "neu");
  server.PutFile("s.htm", "alt");
  server.PutFile("t.htm", "alt");
  CurlFtpClient client;
  std::vector<std::string> notices;
  FtpLogin login = LoginFor(server);
  login.onNotice = [&](const std::string& text) { notices.push_back(text); };
  std::string status;
  client.BeginBatch();
  ASSERT_EQ(client.UploadOneFile(login, true, (local / "s.htm").string(), "", "s.htm", status), 0) << status;
  ASSERT_EQ(client.UploadOneFile(login, true, (local / "s.htm").string(), "", "t.htm", status), 0) << status;
  client.EndBatch();
  EXPECT_EQ(ReadFileBytes(server.Root() / "s.htm"), "neu");
  EXPECT_EQ(ReadFileBytes(server.Root() / "t.htm"), "neu");
  // The quirk is noticed once per batch, and the notice names the server's address.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(server.Address()), std::string::npos) << notices[0];
  // The second upload deletes before it renames, without trying the refused rename first.
  const auto commands = server.Commands();
  // Three RNTOs: the first upload tries once, is refused, deletes the target and tries again,
  // while the second upload renames only once.
  EXPECT_EQ(CommandsWithVerb(commands, "RNTO").size(), 3u);
  EXPECT_EQ(CommandsWithVerb(commands, "DELE"), (std::vector<std::string>{"DELE s.htm", "DELE t.htm"}));
  EXPECT_EQ(TemporaryFilesBelow(server.Root()), std::vector<std::string>{});
}

// Holds the only connection slot of a server until released.
class HeldConnection {
 public:
  // Connects to the port on loopback and reads the greeting, so the server has counted this
  // connection before the test goes on.
  explicit HeldConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    char greeting[256];
    if (read(fd_, greeting, sizeof greeting) <= 0) throw std::runtime_error("no greeting");
  }
  ~HeldConnection() { Release(); }
  // Safe to call twice: the descriptor is reset to -1 after it is closed.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(FtpBusyServerTest, A421GreetingIsReportedAsWhatItIsAfterOneMoreTry) {
  test::TestFtpServerOptions options;
  // The one allowed slot is taken by the held connection, so the client's own connection gets a
  // 421 greeting.
  options.maxConnections = 1;  // the held connection
  test::TestFtpServer server(options);
  HeldConnection held(server.Port());
  FtpTimeouts timeouts;
  timeouts.reconnectPause = std::chrono::milliseconds(300);
  CurlFtpClient client(timeouts);
  std::string status;
  // The held slot is never released, so even after the short pause the delete fails.
  EXPECT_EQ(client.DeleteOneFile(LoginFor(server), "", "x.htm", status), -1);
  EXPECT_EQ(status.rfind("InternetConnect error code: ", 0), 0u) << status;
  // The status must not carry error code 28, and it must carry the server's 421 reply after a
  // CRLF, so the failure is reported as the refused greeting.
  EXPECT_EQ(status.find("error code: 28 "), std::string::npos) << status;
  EXPECT_NE(status.find("\r\n421"), std::string::npos) << status;
}

TEST(FtpBusyServerTest, AServerBusyAtFirstIsReachedAfterThePause) {
  test::TestFtpServerOptions options;
  options.maxConnections = 1;  // the held connection
  test::TestFtpServer server(options);
  test::TempDir local;
  WriteFileBytes(local / "f.htm", "da");
  // Held through a pointer so that the release thread can free the slot while the upload is
  // running.
  auto held = std::make_unique<HeldConnection>(server.Port());
  FtpTimeouts timeouts;
  timeouts.reconnectPause = std::chrono::seconds(2);
  CurlFtpClient client(timeouts);
  std::string status;
  std::thread release([&] {
    // The slot is released after 700 ms, well inside the 2 s pause, so the attempt after the pause
    // finds the server free.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    held->Release();
  });
  const int result = client.UploadOneFile(LoginFor(server), true, (local / "f.htm").string(), "", "f.htm", status);
  release.join();
  ASSERT_EQ(result, 0) << status;
  EXPECT_EQ(ReadFileBytes(server.Root() / "f.htm"), "da");
  // A single login shows that the busy first attempt never got as far as logging in.
  EXPECT_EQ(server.Logins(), 1);
}

// ---- the local file changes while it is sent

TEST(FtpSourceChangeTest, AFileWrittenToDuringItsUploadIsNotPublished) {
  test::TestFtpServerOptions options;
  // At 1 MiB per second, the 3 MiB file leaves about three seconds in which to change it
  // mid-upload.
  options.readLimit = 1 << 20;
  test::TestFtpServer server(options);
  test::TempDir local;
  const fs::path file = local / "log.txt";
  WriteFileBytes(file, std::string(3 << 20, 'x'));
  server.PutFile("log.txt", "alt");
  CurlFtpClient client;
  std::string status;
  std::thread writer([&] {
    // As soon as the server has part of it.
    while (TemporaryFilesBelow(server.Root()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Appending makes the local file differ from what is being sent.
    std::FILE* out = std::fopen(file.c_str(), "ab");
    std::fputs("mehr", out);
    std::fclose(out);
  });
  const int result = client.UploadOneFile(LoginFor(server), true, file.string(), "", "log.txt", status);
  writer.join();
  // The change is detected, and the old server content stays in place with no temporary file left
  // over.
  EXPECT_EQ(result, kFtpSourceChanged);
  EXPECT_NE(status.find("geändert"), std::string::npos) << status;
  EXPECT_TRUE(ReadFileBytes(server.Root() / "log.txt") == "alt") << "the changed file was published";
  EXPECT_EQ(TemporaryFilesBelow(server.Root()), std::vector<std::string>{});
}

// ---- a server that reads slowly

TEST(FtpSlowServerTest, TheFinalReplyIsAwaitedWhileTheServerStillReads) {
  test::TestFtpServerOptions options;
  // At 256 KiB per second, the 3 MiB file takes about twelve seconds to read, far longer than the
  // 2 s reply timeout.
  options.readLimit = 256 << 10;
  test::TestFtpServer server(options);
  test::TempDir local;
  const std::string bytes(3 << 20, 's');
  WriteFileBytes(local / "gross.bin", bytes);
  FtpTimeouts timeouts;
  // Far less than the server needs for what our socket buffers can hold; only the wait for the
  // data to drain lets this upload finish.
  timeouts.serverReply = std::chrono::seconds(2);
  CurlFtpClient client(timeouts);
  std::string status;
  ASSERT_EQ(client.UploadOneFile(LoginFor(server), true, (local / "gross.bin").string(), "", "gross.bin", status), 0)
      << status;
  EXPECT_EQ(ReadFileBytes(server.Root() / "gross.bin"), bytes);
}

}  // namespace
}  // namespace kestrava
