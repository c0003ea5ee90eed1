// The headless program end to end: the real program, a real FTP server (pyftpdlib on
// 127.0.0.1), a real watched folder. Each test starts one program run and checks what lands on
// the server, in the log and in the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "headless_program.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "support/ftp_server.h"
#include "support/scoped_env.h"
#include "support/sftp_server.h"
#include "support/temp_dir.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTextTypes = ".htm .html .shtml .pl .php .php3 .php4 .txt .inc .htt";
constexpr const char* kBinaryTypes = ".jpe .jpg .png .gif .com .exe .zip .rar .class .wav";
constexpr const char* kStarted = "FTP-Kestrava gestartet und verwendet Einstellungen aus ";

struct RunOptions {
  std::string remoteDir = "/web";
  int caseChoice = 0;
  bool ignoreErrors = false;
  bool confirmDelete = false;
  bool complete = true;       // false: no local folder that exists
  bool createFolders = true;  // [Erweitert] OrdnerAnlegen
  std::string serverField = {};  // empty: the test server's address
};

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() : program_(programFolder_.Path()) {
    server_.MakeFolder("web/sub");
    local_ = watched_.Path().string() + "/";
  }

  // The settings file as the window program saves it (scrambled FTP value included): monitoring
  // on, interval "sofort", passive FTP.
  void WriteSettings(const RunOptions& options, const fs::path& file) {
    Settings settings;
    settings.SetText(Field::ServerName, options.serverField.empty() ? server_.Address() : options.serverField);
    settings.SetText(Field::RemoteDir, options.remoteDir);
    settings.SetText(Field::UserName, server_.User());
    settings.SetText(Field::Password, server_.Password());
    settings.SetText(Field::LocalFolder, options.complete ? local_ : local_ + "fehlt/");
    settings.SetText(Field::TextTypes, kTextTypes);
    // Not the default list: its "\tmp" would match every path below /tmp, where the tests work.
    settings.SetText(Field::IgnorePatterns, "\\entwurf \\backups");
    settings.SetText(Field::BinaryTypes, kBinaryTypes);
    settings.Select(Choice::Interval, 0);
    settings.Select(Choice::Case, options.caseChoice);
    settings.SetChecked(Check::PassivFtp, true);
    settings.SetChecked(Check::KestravaActive, true);
    settings.SetChecked(Check::IgnoreErrors, options.ignoreErrors);
    settings.SetChecked(Check::ConfirmDelete, options.confirmDelete);
    if (!options.createFolders) settings.SetAdvanced("OrdnerAnlegen", "0");
    SettingsStore store(settings, {[] {}, [](const std::string&) { return false; }, [] {}});
    store.SetSettingsFile(file.string());
    store.SetStartupComplete(true);
    store.LoadSaveSettings(0);
  }

  void StartWithoutWaiting(const RunOptions& options) {
    WriteSettings(options, program_.DefaultSettingsFile());
    program_.Start();
  }

  // Starts with the default settings file and waits for the start line.
  void StartWith(const RunOptions& options, bool withTerminal = false) {
    WriteSettings(options, program_.DefaultSettingsFile());
    program_.Start({}, withTerminal);
    ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix(kStarted); })) << program_.Stderr();
  }

  void WriteLocal(const std::string& relative, const std::string& bytes) {
    WriteFileBytes(fs::path(local_) / relative, bytes);
  }
  std::string Remote(const std::string& relative) const {
    const fs::path file = server_.Root() / relative;
    return fs::exists(file) ? ReadFileBytes(file) : "<fehlt>";
  }
  bool RemoteExists(const std::string& relative) const { return fs::exists(server_.Root() / relative); }
  std::string Address(const std::string& remotePath) const { return "ftp://" + server_.Address() + remotePath; }

  // Two more polls after the program reached `line`: later transfers would have shown by then.
  void WaitTwoPollsAfterLogLine(const std::string& line) {
    ASSERT_TRUE(WaitUntil([&] { return program_.LogHas(line); })) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  }

  TestFtpServer server_;
  TempDir programFolder_{"kestrava-e2e-program"};
  TempDir watched_{"kestrava-e2e-web"};
  std::string local_;
  HeadlessProgram program_;
};

TEST_F(HeadlessTest, MirrorsNewChangedAndDeletedFilesAtTopLevelAndInSubfolders) {
  WriteLocal("alt.htm", "alt");
  WriteLocal("sub/weg.htm", "weg");
  server_.PutFile("web/alt.htm", "alt");
  server_.PutFile("web/sub/weg.htm", "weg");
  StartWith({});
  // The activation line comes before the start line.
  const auto first = program_.LogLines();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "FTP-Kestrava aktiviert.");
  EXPECT_EQ(first[1], kStarted + program_.DefaultSettingsFile().string() + ".");

  WriteLocal("neu.htm", "neu\n");
  WriteLocal("sub/bild.gif", std::string("GIF\0\r\n\x89", 7));
  WriteLocal("alt.htm", "alt und geändert");
  fs::remove(fs::path(local_) / "sub/weg.htm");

  ASSERT_TRUE(WaitUntil([&] { return !RemoteExists("web/sub/weg.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/neu.htm"), "neu\n");
  EXPECT_EQ(Remote("web/sub/bild.gif"), std::string("GIF\0\r\n\x89", 7));  // binary: byte for byte
  EXPECT_EQ(Remote("web/alt.htm"), "alt und geändert");
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "neu.htm nach " + Address("/web/neu.htm") +
                              " (Mode: Ascii/Passiv)"));
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "sub/bild.gif nach " + Address("/web/sub/bild.gif") +
                              " (Mode: Binär/Passiv)"));
  EXPECT_TRUE(program_.LogHas("Lösche Datei " + Address("/web/sub/weg.htm") + " (Mode: Ascii/Passiv)"));
  EXPECT_TRUE(program_.LogHas("[OK]"));

  EXPECT_EQ(program_.Signal(SIGTERM), 0);
  EXPECT_EQ(program_.LogLines().back(), "FTP-Kestrava beendet.");
  // Every log line was echoed to stdout.
  EXPECT_THAT(program_.Stdout(), HasSubstr("Lösche Datei " + Address("/web/sub/weg.htm")));
  EXPECT_THAT(program_.Stdout(), HasSubstr("FTP-Kestrava beendet."));
}

TEST_F(HeadlessTest, ConvertsNamesToLowerCase) {
  StartWith({.remoteDir = "/WEB", .caseChoice = 2});
  WriteLocal("Sub/Index.HTM", "x");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/sub/index.htm"); })) << program_.Stdout();
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "Sub/Index.HTM nach " + Address("/web/sub/index.htm") +
                              " (Mode: Ascii/Passiv)"));
  EXPECT_EQ(program_.Signal(SIGINT), 0);
}

TEST_F(HeadlessTest, LeavesOutIgnoredPathsDotFilesAndOtherTypes) {
  server_.MakeFolder("web/entwurf");
  server_.MakeFolder("web/.versteckt");
  StartWith({});
  WriteLocal("entwurf/a.htm", "x");
  WriteLocal(".htaccess", "x");
  WriteLocal(".versteckt/b.htm", "x");
  WriteLocal("c.jpeg", "x");
  WriteLocal("wer?.htm", "fragezeichen");  // a legal name here: mirrored
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/wer?.htm"); })) << program_.Stdout();
  WaitTwoPollsAfterLogLine("[OK]");
  EXPECT_FALSE(RemoteExists("web/entwurf/a.htm"));
  EXPECT_FALSE(RemoteExists("web/.htaccess"));
  EXPECT_FALSE(RemoteExists("web/.versteckt/b.htm"));
  EXPECT_FALSE(RemoteExists("web/c.jpeg"));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, AMissingRemoteDirectoryStopsMonitoringWithStatusThree) {
  StartWith({.remoteDir = "/gibtsnicht", .createFolders = false});
  WriteLocal("a.htm", "x");
  EXPECT_EQ(program_.WaitForExit(), 3);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Bei der letzten FTP-Aktion kam es zu folgendem Problem:\n\n"
                                           "FtpSetCurrentDirectory error code: "));
  const auto lines = program_.LogLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("[FEHLER: FtpSetCurrentDirectory error code: "))
      << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2], "FTP-Kestrava wieder DE-aktiviert.");
  EXPECT_EQ(lines.back(), "FTP-Kestrava beendet.");
}

TEST_F(HeadlessTest, WithErrorsIgnoredAFailedUploadDoesNotStopMonitoring) {
  StartWith({.ignoreErrors = true, .createFolders = false});
  WriteLocal("neuer-ordner/a.htm", "x");  // no such folder on the server: this upload fails
  WriteLocal("b.htm", "b");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/b.htm"); })) << program_.Stdout();
  EXPECT_TRUE(program_.LogHasPrefix("[FEHLER: FtpSetCurrentDirectory error code: "));
  WriteLocal("c.htm", "c");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/c.htm"); })) << program_.Stdout();
  EXPECT_TRUE(program_.Running());
  EXPECT_THAT(program_.Stderr(), Not(HasSubstr("Bei der letzten FTP-Aktion")));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, NewFoldersAreCreatedAndAPollLogsInOnce) {
  StartWith({});
  // Prepared beside the watched folder and moved in at once, so that one poll sees all of it.
  const fs::path ready = watched_.Path().parent_path() / (watched_.Path().filename().string() + "-neu");
  for (const char* name : {"a.htm", "b.htm", "c.htm", "tief/d.htm", "tief/e.htm"}) {
    WriteFileBytes(ready / name, std::string("inhalt ") + name);
  }
  const int loginsBefore = server_.Logins();
  fs::rename(ready, fs::path(local_) / "neu");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu/tief/e.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/neu/tief/d.htm"), "inhalt tief/d.htm");
  EXPECT_EQ(Remote("web/neu/c.htm"), "inhalt c.htm");
  EXPECT_EQ(server_.Logins() - loginsBefore, 1);
  EXPECT_TRUE(program_.LogHas("Ordner angelegt: " + Address("/web/neu/")));
  EXPECT_TRUE(program_.LogHas("Ordner angelegt: " + Address("/web/neu/tief/")));
  // No temporary name is left, and none shows in the log.
  for (const auto& entry : fs::recursive_directory_iterator(server_.Root())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kestrava-")) << entry.path();
  }
  EXPECT_THAT(program_.Stdout(), Not(HasSubstr(".kestrava-")));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, ADeletionToConfirmIsDeclinedWithoutATerminal) {
  WriteLocal("a.htm", "a");
  WriteLocal("bleibt.htm", "x");  // a folder without any file would count as unreadable
  server_.PutFile("web/a.htm", "a");
  StartWith({.confirmDelete = true});
  fs::remove(fs::path(local_) / "a.htm");
  const std::string declined = "[Abbruch durch Anwender: " + Address("/web/a.htm") + " wurde nicht gelöscht.]";
  WaitTwoPollsAfterLogLine(declined);
  EXPECT_EQ(Remote("web/a.htm"), "a");
  EXPECT_THAT(program_.Stderr(), HasSubstr("Soll die Datei " + Address("/web/a.htm") + "\nwirklich gelöscht werden?"));
  // Asked once only: the declined file left the snapshot.
  const auto lines = program_.LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), declined), 1);
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, ADeletionIsConfirmedOnTheTerminal) {
  WriteLocal("a.htm", "a");
  WriteLocal("bleibt.htm", "x");  // a folder without any file would count as unreadable
  WriteLocal("b.htm", "b");
  server_.PutFile("web/a.htm", "a");
  server_.PutFile("web/b.htm", "b");
  StartWith({.confirmDelete = true}, /*withTerminal=*/true);
  fs::remove(fs::path(local_) / "a.htm");
  ASSERT_TRUE(WaitUntil([&] { return program_.Stderr().find("[j/N]") != std::string::npos; }));
  program_.Answer("j");
  ASSERT_TRUE(WaitUntil([&] { return !RemoteExists("web/a.htm"); })) << program_.Stderr();
  fs::remove(fs::path(local_) / "b.htm");
  ASSERT_TRUE(
      WaitUntil([&] { return program_.LogHas("Lösche Datei " + Address("/web/b.htm") + " (Mode: Ascii/Passiv)"); }));
  ASSERT_TRUE(WaitUntil([&] {
    const std::string err = program_.Stderr();
    return err.find("[j/N]") != err.rfind("[j/N]");  // the second question
  }));
  program_.Answer("n");
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix("[Abbruch durch Anwender: " + Address("/web/b.htm")); }));
  EXPECT_EQ(Remote("web/b.htm"), "b");
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, TheWatchedFolderRenamedAwayDeletesNothingOnTheServer) {
  WriteLocal("a.htm", "a");
  WriteLocal("sub/b.htm", "b");
  server_.PutFile("web/a.htm", "a");
  server_.PutFile("web/sub/b.htm", "b");
  StartWith({});
  fs::path folder = fs::path(local_).parent_path();
  fs::rename(folder, folder.string() + "-umbenannt");
  const std::string outage = "Lokales Verzeichnis nicht lesbar oder leer: " + local_ +
                             " – keine Übertragung, nächster Versuch beim nächsten Intervall.";
  WaitTwoPollsAfterLogLine(outage);
  EXPECT_EQ(Remote("web/a.htm"), "a");
  EXPECT_EQ(Remote("web/sub/b.htm"), "b");
  EXPECT_TRUE(program_.Running());
  fs::rename(folder.string() + "-umbenannt", folder);
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHas("Lokales Verzeichnis wieder verfügbar: " + local_ + "."); }));
  const auto lines = program_.LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), outage), 1);
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, IncompleteSettingsAreRefusedWithStatusTwo) {
  WriteSettings({.complete = false}, program_.DefaultSettingsFile());
  program_.Start();
  EXPECT_EQ(program_.WaitForExit(), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Vor einer Aktivierung müssen Sie zunächst \n(a) Angaben über den "
                                           "FTP-Server machen und \n(b) das zu überwachende lokale Verzeichnis "
                                           "festlegen."));
  EXPECT_FALSE(program_.LogHasPrefix(kStarted));
  // The program never writes its settings file: still monitoring on, as stored.
  EXPECT_THAT(FileText(program_.DefaultSettingsFile()), HasSubstr("Watch=1"));
}

TEST_F(HeadlessTest, ASettingsFileThatDoesNotExistIsRefusedWithStatusTwo) {
  program_.Start({(programFolder_ / "Kunde.FtpKV").string()});
  EXPECT_EQ(program_.WaitForExit(), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Kunde.FtpKV« wurde nicht gefunden."));
}

// Without a window nobody can be asked: an SFTP server that is not verified is refused with its
// fingerprint and how to store it, nothing of the login reaches it, and monitoring stops.
TEST_F(HeadlessTest, AnUnverifiedServerIsNeverTrustedOnItsOwn) {
  KESTRAVA_SKIP_WITHOUT_SSHD();
  TestSftpServer sftp;
  TempDir home;
  ScopedEnv homeVariable("HOME", home.Path().string());  // no known_hosts of the machine's user
  StartWith({.remoteDir = "", .serverField = sftp.ServerField()});
  WriteLocal("a.htm", "x");

  EXPECT_EQ(program_.WaitForExit(), 3);
  EXPECT_THAT(program_.Stderr(),
              HasSubstr("ftp-kestrava --einrichten DATEI Fingerabdruck=" + sftp.HostKeyFingerprint()));
  bool refusalLogged = false;
  for (const auto& line : program_.LogLines()) {
    if (line.starts_with("[FEHLER: InternetConnect error code: 60 ")) {
      refusalLogged = true;
      EXPECT_THAT(line, HasSubstr(sftp.HostKeyFingerprint()));
    }
  }
  EXPECT_TRUE(refusalLogged) << program_.Stdout();
  EXPECT_THAT(sftp.Commands(), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(sftp.Root() / "a.htm"));
  // The log is the user's own.
  EXPECT_EQ(fs::status(program_.LogFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A login typed into the server field never reaches a text: monitoring is refused at once.
TEST_F(HeadlessTest, ALoginInTheServerFieldIsRefusedWithoutShowingIt) {
  StartWithoutWaiting({.serverField = "kvtest:Geheim-Pw-4711@" + server_.Address()});
  EXPECT_NE(program_.WaitForExit(), 0);
  EXPECT_THAT(program_.Stderr(), HasSubstr("enthält einen Benutzernamen oder ein Passwort"));
  EXPECT_THAT(program_.Stderr(), Not(HasSubstr("Geheim-Pw-4711")));
  EXPECT_THAT(program_.Stdout(), Not(HasSubstr("Geheim-Pw-4711")));
  EXPECT_THAT(FileText(program_.LogFile()), Not(HasSubstr("Geheim-Pw-4711")));
  for (const auto& command : server_.Commands()) EXPECT_THAT(command, Not(::testing::StartsWith("USER"))) << command;
}

TEST_F(HeadlessTest, UsesTheSettingsFileNamedOnTheCommandLine) {
  const fs::path profile = programFolder_ / "Kunde.FtpKV";
  WriteSettings({}, profile);
  program_.Start({profile.string()});
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHas(kStarted + profile.string() + "."); })) << program_.Stderr();
  WriteLocal("k.htm", "k");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/k.htm"); }));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace kestrava::test
