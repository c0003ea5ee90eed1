// Uploads and deletions against pyftpdlib: what the server received (commands, names, bytes, type)
// and that each session is closed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "live_server_fixture.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;
namespace fs = std::filesystem;

// Each test gets a fresh server, a temporary local folder, a client, and the status string that
// each client call fills in.
class FtpSessionTest : public ::testing::Test {
 protected:
  // Writes the bytes under the local folder and returns the full path, which is the form
  // UploadOneFile takes for its source.
  std::string Local(const std::string& name, const std::string& bytes) {
    const fs::path file = local_ / name;
    WriteFileBytes(file, bytes);
    return file.string();
  }
  // Zero connections left means every session ended with the control connection closed, not just
  // that the transfer finished.
  void ExpectClosed() { EXPECT_EQ(server_.WaitForNoControlConnections(), 0) << "a control connection stayed open"; }

  test::TestFtpServer server_;
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

// ---- where the file goes: one CWD to the whole directory, then STOR of the bare name

struct DirectoryCase {
  std::string remoteDir;
  std::string expectedCwd;  // empty: no CWD at all
  std::string storedAt;     // below the server root
};

// Runs the session fixture once for each DirectoryCase row.
class RemoteDirectoryTest : public FtpSessionTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(RemoteDirectoryTest, OneCwdToTheWholeDirectoryThenStorOfTheBareName) {
  const auto& param = GetParam();
  // The folder names hold a space and a non-ASCII letter, so the CWD argument must carry them
  // unescaped.
  fs::create_directories(server_.Root() / "htdocs" / "Neue Seiten" / "ä");
  const std::string file = Local("index.htm", "<html>");

  // Success is 0, with the status set to "OK". On failure the status text is printed with the
  // assertion.
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, file, param.remoteDir, "index.htm", status_), 0) << status_;
  EXPECT_EQ(status_, "OK");
  EXPECT_EQ(ReadFileBytes(server_.Root() / param.storedAt / "index.htm"), "<html>");

  const auto commands = server_.Commands();
  const auto cwds = CommandsWithVerb(commands, "CWD");
  if (param.expectedCwd.empty()) {
    EXPECT_TRUE(cwds.empty());
  } else {
    EXPECT_EQ(cwds, std::vector<std::string>{param.expectedCwd});
  }
  // PublishedNames follows a STOR that is renamed right afterwards, so an upload under a temporary
  // name still counts as "index.htm".
  EXPECT_EQ(PublishedNames(commands), std::vector<std::string>{"index.htm"});
  // Login first, CWD before the transfer, QUIT last.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands.front(), "USER " + server_.User());
  EXPECT_EQ(commands.back(), "QUIT");
  if (!cwds.empty()) {
    // The index of the CWD must be below the index of the first STOR. find_if returns end() when
    // no STOR exists, which would make that index the largest.
    EXPECT_LT(std::find(commands.begin(), commands.end(), param.expectedCwd) - commands.begin(),
              std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
                return c.rfind("STOR ", 0) == 0;
              }) - commands.begin());
  }
  ExpectClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Directories, RemoteDirectoryTest,
    ::testing::Values(DirectoryCase{"", "", ""},  // login directory
                      DirectoryCase{"/htdocs/Neue Seiten/ä", "CWD /htdocs/Neue Seiten/ä", "htdocs/Neue Seiten/ä"},
                      DirectoryCase{"htdocs/Neue Seiten", "CWD htdocs/Neue Seiten", "htdocs/Neue Seiten"},
                      DirectoryCase{"/htdocs/", "CWD /htdocs/", "htdocs"}, DirectoryCase{"/", "CWD /", ""}));

// ---- names: every byte arrives as it is, for STOR and DELE alike

class RemoteNameTest : public FtpSessionTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RemoteNameTest, UploadAndDeleteKeepEveryByteOfTheName) {
  const std::string name = GetParam();
  // The remote folder name holds a space and '#', which a URL would read as the start of a
  // fragment.
  fs::create_directories(server_.Root() / "a b#c");
  const std::string file = Local("local.bin", "content of " + name);

  // The file content includes the name, so a byte that changed on the way would show in both the
  // stored path and its content.
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, file, "/a b#c", name, status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "a b#c" / name), "content of " + name);
  EXPECT_EQ(PublishedNames(server_.Commands()), std::vector<std::string>{name});

  ASSERT_EQ(client_.DeleteOneFile(LoginFor(server_), "/a b#c", name, status_), 0) << status_;
  EXPECT_EQ(status_, "OK");
  EXPECT_FALSE(fs::exists(server_.Root() / "a b#c" / name));
  ExpectClosed();
}

INSTANTIATE_TEST_SUITE_P(Names, RemoteNameTest,
                         ::testing::Values("mit Leerzeichen.txt", "#anker#.htm", "100%.txt", "%41%42.txt", "frage?.txt",
                                           "semi;kolon.txt", "Grüße äöüß.htm", "-führender-strich", "a+b&c=d'e\".txt",
                                           "..punkte..", "~tilde", "x\\y.txt"));

// ---- bytes

TEST_F(FtpSessionTest, BinaryArrivesByteForByte) {
  // A fixed seed makes the random bytes the same on every run, so a failure can be repeated.
  std::mt19937 random(4711);
  // The upload starts with every byte value and with CR/LF combinations, so any line-end
  // conversion would alter it.
  std::string bytes = AllByteValues(4);
  // 3 << 20 is 3,145,728 bytes.
  bytes.reserve(3 << 20);
  while (bytes.size() < (3u << 20)) bytes += static_cast<char>(random());  // several read chunks
  const std::string file = Local("data.bin", bytes);

  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, file, "", "data.bin", status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "data.bin"), bytes);
  // A binary upload must send exactly one TYPE command, "TYPE I".
  EXPECT_EQ(CommandsWithVerb(server_.Commands(), "TYPE"), std::vector<std::string>{"TYPE I"});
}

TEST_F(FtpSessionTest, EmptyFileIsStoredEmpty) {
  const std::string file = Local("leer.txt", "");
  for (const bool binary : {true, false}) {
    // Old content is written before each round, so an empty upload must truncate the file and not
    // leave it untouched.
    WriteFileBytes(server_.Root() / "leer.txt", "old content");
    ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), binary, file, "", "leer.txt", status_), 0) << status_;
    EXPECT_EQ(ReadFileBytes(server_.Root() / "leer.txt"), "") << (binary ? "binary" : "ascii");
  }
}

TEST_F(FtpSessionTest, UploadReplacesAnExistingFile) {
  // The old file is far longer than the 3 new bytes, so a write in place without truncation would
  // leave old bytes behind.
  WriteFileBytes(server_.Root() / "seite.htm", std::string(5000, 'o'));
  const std::string file = Local("seite.htm", "neu");
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, file, "/", "seite.htm", status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "seite.htm"), "neu");
}

// Long enough that line ends fall on the borders of curl's read buffer.
std::string MixedLineEnds() {
  std::string text;
  // Lines with i divisible by 3 (0, 3, 6…) end in CR LF and the rest in LF, until the text reaches
  // 300,000 bytes. The final "ohne Ende" has no line end, so a last partial line is tested too.
  for (int i = 0; text.size() < 300'000; ++i) text += "Zeile " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  return text + "ohne Ende";
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is added only before an LF that has no CR before it, so "a\r\nb\n" becomes "a\r\nb\r\n"
    // and a lone CR stays.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string WithLf(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped only when an LF follows it, so "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

TEST_F(FtpSessionTest, AsciiIsStoredWithTheServersLineEnds) {
  const std::string text = MixedLineEnds();
  const std::string file = Local("text.htm", text);
  // false selects ASCII mode for this upload.
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), false, file, "", "text.htm", status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "text.htm"), WithLf(text));  // a Unix server keeps LF
}

// The same members as FtpSessionTest, but the server is started with rawAscii set. There the file
// is expected to hold exactly the CR LF form, so the bytes on the wire can be checked.
class RawAsciiTest : public ::testing::Test {
 protected:
  static test::TestFtpServerOptions RawAscii() {
    test::TestFtpServerOptions options;
    options.rawAscii = true;
    return options;
  }
  test::TestFtpServer server_{RawAscii()};
  test::TempDir local_;
  CurlFtpClient client_;
  std::string status_;
};

TEST_F(RawAsciiTest, EveryLocalLineEndIsOneCrLfOnTheWireUnderTypeA) {
  // The lone CR and the CR CR LF are appended so that the expected file, built by WithCrLf, checks
  // that only LF gains a CR.
  const std::string text = MixedLineEnds() + "\rlone CR\r\r\n";
  WriteFileBytes(local_ / "text.htm", text);
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), false, (local_ / "text.htm").string(), "", "text.htm", status_), 0)
      << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "text.htm"), WithCrLf(text));
  // The type in force at STOR is ASCII.
  const auto commands = server_.Commands();
  const auto stor =
      std::find_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("STOR ", 0) == 0; });
  ASSERT_NE(stor, commands.end());
  // The search runs backwards from the STOR, so it finds the TYPE in force for the transfer, not
  // one sent later.
  const auto lastType = std::find_if(std::make_reverse_iterator(stor), commands.rend(),
                                     [](const std::string& c) { return c.rfind("TYPE ", 0) == 0; });
  ASSERT_NE(lastType, commands.rend());
  EXPECT_EQ(*lastType, "TYPE A");
}

TEST_F(RawAsciiTest, BinaryIsNotConvertedEvenWhenTheServerWouldKeepIt) {
  // Under raw ASCII storage any conversion of CR or LF would stay in the file, so identical bytes
  // prove binary mode converted nothing.
  const std::string bytes = AllByteValues(2);
  WriteFileBytes(local_ / "b.bin", bytes);
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_), true, (local_ / "b.bin").string(), "", "b.bin", status_), 0)
      << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "b.bin"), bytes);
}

// ---- active and passive

class TransferModeTest : public FtpSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TransferModeTest, UploadAndDeleteWorkInTheMode) {
  const bool active = GetParam();
  const std::string file = Local("m.txt", AllByteValues(1));
  // The second argument of LoginFor turns on active mode.
  ASSERT_EQ(client_.UploadOneFile(LoginFor(server_, active), true, file, "", "m.txt", status_), 0) << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "m.txt"), AllByteValues(1));
  const auto commands = server_.Commands();
  // Active mode shows as EPRT or PORT and passive mode as EPSV or PASV. Exactly one of the two
  // families may appear.
  const bool sawActive = !CommandsWithVerb(commands, "EPRT").empty() || !CommandsWithVerb(commands, "PORT").empty();
  const bool sawPassive = !CommandsWithVerb(commands, "EPSV").empty() || !CommandsWithVerb(commands, "PASV").empty();
  EXPECT_EQ(sawActive, active);
  EXPECT_EQ(sawPassive, !active);

  ASSERT_EQ(client_.DeleteOneFile(LoginFor(server_, active), "", "m.txt", status_), 0) << status_;
  EXPECT_FALSE(fs::exists(server_.Root() / "m.txt"));
  ExpectClosed();
}

// The name generator turns the bool into "Active" or "Passive" in the test names.
INSTANTIATE_TEST_SUITE_P(Modes, TransferModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Active" : "Passive"; });

// ---- deletion

TEST_F(FtpSessionTest, DeleteSendsOneCwdThenDeleOfTheBareNameAndNoTransfer) {
  WriteFileBytes(server_.Root() / "sub" / "alt.htm", "x");
  // A file of the same name in the root must survive, which shows the DELE ran in /sub.
  WriteFileBytes(server_.Root() / "alt.htm", "same name in the root stays");
  ASSERT_EQ(client_.DeleteOneFile(LoginFor(server_), "/sub", "alt.htm", status_), 0) << status_;
  EXPECT_FALSE(fs::exists(server_.Root() / "sub" / "alt.htm"));
  EXPECT_TRUE(fs::exists(server_.Root() / "alt.htm"));
  const auto commands = server_.Commands();
  EXPECT_EQ(CommandsWithVerb(commands, "CWD"), std::vector<std::string>{"CWD /sub"});
  EXPECT_EQ(CommandsWithVerb(commands, "DELE"), std::vector<std::string>{"DELE alt.htm"});
  // None of these verbs may appear, so a deletion opens no data connection.
  for (const char* transfer : {"STOR", "RETR", "EPSV", "PASV", "EPRT", "PORT"}) {
    EXPECT_TRUE(CommandsWithVerb(commands, transfer).empty()) << transfer;
  }
  ExpectClosed();
}

TEST_F(FtpSessionTest, OriginalArgumentListsWork) {
  const std::string file = Local("f.txt", "frei");
  // The free functions take address, user and password as separate arguments in place of an
  // FtpLogin, and must store and delete just the same.
  ASSERT_EQ(
      UploadOneFile(server_.Address(), server_.User(), server_.Password(), false, true, file, "", "f.txt", status_), 0)
      << status_;
  EXPECT_EQ(ReadFileBytes(server_.Root() / "f.txt"), "frei");
  ASSERT_EQ(DeleteOneFile(server_.Address(), server_.User(), server_.Password(), true, "", "f.txt", status_), 0)
      << status_;
  EXPECT_EQ(status_, "OK");
  EXPECT_FALSE(fs::exists(server_.Root() / "f.txt"));
}

}  // namespace
}  // namespace kestrava
