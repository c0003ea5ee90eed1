// The headless program end to end: the real program, a real FTP server (pyftpdlib on
// 127.0.0.1), a real watched folder. Each test starts one program run and checks what lands on
// the server, in the log and in the exit status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "headless_fixture.h"
#include "support/scoped_env.h"
#include "support/sftp_server.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Files put on both sides before the start go into the starting snapshot, so the later edit and
// removal count as changes and not as new files.
TEST_F(HeadlessTest, MirrorsNewChangedAndDeletedFilesAtTopLevelAndInSubfolders) {
  WriteLocal("alt.htm", "alt");
  WriteLocal("sub/weg.htm", "weg");
  server_.PutFile("web/alt.htm", "alt");
  server_.PutFile("web/sub/weg.htm", "weg");
  StartWith({});
  // The activation line comes before the start line. The engine's note that it has no stored
  // state yet comes from its own thread, so its place varies.
  auto first = program_.LogLines();
  // The engine's note about missing stored state is dropped first, so that indexes 0 and 1 check
  // the order of the activation and start lines no matter where that note landed.
  std::erase_if(first, [](const std::string& line) { return line.starts_with("Kein gespeicherter Stand für "); });
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "FTP-Kestrava aktiviert.");
  // The start line names the settings file that was actually read, here the default one that
  // StartWith wrote, followed by a period.
  EXPECT_EQ(first[1], kStarted + program_.DefaultSettingsFile().string() + ".");

  WriteLocal("neu.htm", "neu\n");
  // The length of 7 is given explicitly so the embedded NUL stays in the string; .gif is in
  // kBinaryTypes, so any CR/LF translation on the way would change these bytes.
  WriteLocal("sub/bild.gif", std::string("GIF\0\r\n\x89", 7));
  WriteLocal("alt.htm", "alt und geändert");
  fs::remove(fs::path(local_) / "sub/weg.htm");

  // Only the deletion gets its own wait; the other three changes are checked right after it, so
  // they are expected to be on the server by the time the deletion shows.
  ASSERT_TRUE(WaitUntil([&] { return !RemoteExists("web/sub/weg.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/neu.htm"), "neu\n");
  EXPECT_EQ(Remote("web/sub/bild.gif"), std::string("GIF\0\r\n\x89", 7));  // binary: byte for byte
  EXPECT_EQ(Remote("web/alt.htm"), "alt und geändert");
  // .htm is in kTextTypes, hence Ascii, and Passiv follows from the PassivFtp check in
  // WriteSettings; local_ ends in "/", so the concatenation yields the full local path.
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "neu.htm nach " + Address("/web/neu.htm") +
                              " (Mode: Ascii/Passiv)"));
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "sub/bild.gif nach " + Address("/web/sub/bild.gif") +
                              " (Mode: Binär/Passiv)"));
  // The deletion reports the mode chosen by the file's type too: a .htm file, so Ascii.
  EXPECT_TRUE(program_.LogHas("Lösche Datei " + Address("/web/sub/weg.htm") + " (Mode: Ascii/Passiv)"));
  EXPECT_TRUE(program_.LogHas("[OK]"));

  // Signal returns the exit status; after SIGTERM the shutdown sequence still writes the end line
  // as the very last log line.
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
  EXPECT_EQ(program_.LogLines().back(), "FTP-Kestrava beendet.");
  // Every log line was echoed to stdout.
  EXPECT_THAT(program_.Stdout(), HasSubstr("Lösche Datei " + Address("/web/sub/weg.htm")));
  EXPECT_THAT(program_.Stdout(), HasSubstr("FTP-Kestrava beendet."));
}

TEST_F(HeadlessTest, ConvertsNamesToLowerCase) {
  // With caseChoice 2 the remote folder is lowered as well: "/WEB" becomes /web, so the file lands
  // in the web/sub folder the fixture made, while the log keeps the local name's case.
  StartWith({.remoteDir = "/WEB", .caseChoice = 2});
  WriteLocal("Sub/Index.HTM", "x");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/sub/index.htm"); })) << program_.Stdout();
  EXPECT_TRUE(program_.LogHas("Starte Upload von " + local_ + "Sub/Index.HTM nach " + Address("/web/sub/index.htm") +
                              " (Mode: Ascii/Passiv)"));
  // SIGINT ends the run with status 0 as well.
  EXPECT_EQ(program_.Signal(SIGINT), 0);
}

TEST_F(HeadlessTest, LeavesOutIgnoredPathsDotFilesAndOtherTypes) {
  // The server folders exist beforehand, so a missing folder cannot be why these files stay away;
  // only the filter can.
  server_.MakeFolder("web/entwurf");
  server_.MakeFolder("web/.versteckt");
  StartWith({});
  // "entwurf" matches the ignore pattern "\entwurf" set in WriteSettings.
  WriteLocal("entwurf/a.htm", "x");
  WriteLocal(".htaccess", "x");
  WriteLocal(".versteckt/b.htm", "x");
  // .jpeg is in neither type list (.jpe and .jpg are), so the file is of no known type and is not
  // sent.
  WriteLocal("c.jpeg", "x");
  WriteLocal("wer?.htm", "fragezeichen");  // a legal name here: mirrored
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/wer?.htm"); })) << program_.Stdout();
  // The legal name shows that this poll ran; two more polls give any wrongly mirrored file time to
  // appear before the absence checks.
  WaitTwoPollsAfterLogLine("[OK]");
  EXPECT_FALSE(RemoteExists("web/entwurf/a.htm"));
  EXPECT_FALSE(RemoteExists("web/.htaccess"));
  EXPECT_FALSE(RemoteExists("web/.versteckt/b.htm"));
  EXPECT_FALSE(RemoteExists("web/c.jpeg"));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, AMissingRemoteDirectoryStopsMonitoringWithStatusThree) {
  // With createFolders off, the program does not make /gibtsnicht, so changing into it fails and
  // monitoring ends with status 3.
  StartWith({.remoteDir = "/gibtsnicht", .createFolders = false});
  WriteLocal("a.htm", "x");
  EXPECT_EQ(program_.WaitForExit(), 3);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Bei der letzten FTP-Aktion kam es zu folgendem Problem:\n\n"
                                           "FtpSetCurrentDirectory error code: "));
  const auto lines = program_.LogLines();
  ASSERT_GE(lines.size(), 4u);
  // The last three log lines must be, in order, the error, the deactivation and the end line.
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("[FEHLER: FtpSetCurrentDirectory error code: "))
      << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2], "FTP-Kestrava wieder DE-aktiviert.");
  EXPECT_EQ(lines.back(), "FTP-Kestrava beendet.");
}

TEST_F(HeadlessTest, WithErrorsIgnoredAFailedUploadDoesNotStopMonitoring) {
  // Folder creation is off, so the upload into the new folder fails; ignoreErrors should turn that
  // failure into a log line only.
  StartWith({.ignoreErrors = true, .createFolders = false});
  WriteLocal("neuer-ordner/a.htm", "x");  // no such folder on the server: this upload fails
  WriteLocal("b.htm", "b");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/b.htm"); })) << program_.Stdout();
  // b.htm comes first in its poll (top level before subfolders), the failure right after it.
  EXPECT_TRUE(WaitUntil([&] { return program_.LogHasPrefix("[FEHLER: FtpSetCurrentDirectory error code: "); }));
  WriteLocal("c.htm", "c");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/c.htm"); })) << program_.Stdout();
  // A third upload after the failure, a process still running and no error text on stderr together
  // show that monitoring went on.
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
  // The count is taken just before the rename, so the difference covers only the poll that picks
  // up the new tree.
  const int loginsBefore = server_.Logins();
  fs::rename(ready, fs::path(local_) / "neu");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu/tief/e.htm"); })) << program_.Stdout();
  EXPECT_EQ(Remote("web/neu/tief/d.htm"), "inhalt tief/d.htm");
  EXPECT_EQ(Remote("web/neu/c.htm"), "inhalt c.htm");
  // Five uploads and two new folders share a single login.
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

// Without a terminal the question cannot be answered, so the deletion is declined.
TEST_F(HeadlessTest, ADeletionToConfirmIsDeclinedWithoutATerminal) {
  WriteLocal("a.htm", "a");
  WriteLocal("bleibt.htm", "x");  // a folder without any file would count as unreadable
  server_.PutFile("web/a.htm", "a");
  StartWith({.confirmDelete = true});
  fs::remove(fs::path(local_) / "a.htm");
  const std::string declined = "[Abbruch durch Anwender: " + Address("/web/a.htm") + " wurde nicht gelöscht.]";
  // The declined line is logged instead of a deletion; the file on the server must stay.
  WaitTwoPollsAfterLogLine(declined);
  EXPECT_EQ(Remote("web/a.htm"), "a");
  // The question still goes to stderr even though nobody can answer it.
  EXPECT_THAT(program_.Stderr(), HasSubstr("Soll die Datei " + Address("/web/a.htm") + "\nwirklich gelöscht werden?"));
  // Asked once only: the declined file left the snapshot.
  const auto lines = program_.LogLines();
  // Exactly one declined line: a second one would mean the file was asked about again on a later
  // poll.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), declined), 1);
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

TEST_F(HeadlessTest, ADeletionIsConfirmedOnTheTerminal) {
  WriteLocal("a.htm", "a");
  WriteLocal("bleibt.htm", "x");  // a folder without any file would count as unreadable
  WriteLocal("b.htm", "b");
  server_.PutFile("web/a.htm", "a");
  server_.PutFile("web/b.htm", "b");
  // withTerminal gives the program a terminal to read the answer from; Answer types the reply into
  // it.
  StartWith({.confirmDelete = true}, /*withTerminal=*/true);
  fs::remove(fs::path(local_) / "a.htm");
  ASSERT_TRUE(WaitUntil([&] { return program_.Stderr().find("[j/N]") != std::string::npos; }));
  // "j" confirms the pending deletion of a.htm.
  program_.Answer("j");
  ASSERT_TRUE(WaitUntil([&] { return !RemoteExists("web/a.htm"); })) << program_.Stderr();
  fs::remove(fs::path(local_) / "b.htm");
  // The deletion line for b.htm is logged before the question, even though this deletion is
  // declined later.
  ASSERT_TRUE(
      WaitUntil([&] { return program_.LogHas("Lösche Datei " + Address("/web/b.htm") + " (Mode: Ascii/Passiv)"); }));
  ASSERT_TRUE(WaitUntil([&] {
    const std::string err = program_.Stderr();
    return err.find("[j/N]") != err.rfind("[j/N]");  // the second question
  }));
  // "n" declines; the [j/N] prompt marks N as the default.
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
  // local_ ends in "/", so parent_path() strips only that slash: "/tmp/x/" becomes "/tmp/x", the
  // watched folder itself and not its parent.
  fs::path folder = fs::path(local_).parent_path();
  // After the rename every watched file seems gone; mirroring that as deletions would empty the
  // server, which the checks below rule out.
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
  // The outage is logged once, not on every poll that still finds the folder missing.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), outage), 1);
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// complete = false appends "fehlt/" to the local folder, so the settings point at a folder that
// does not exist.
TEST_F(HeadlessTest, IncompleteSettingsAreRefusedWithStatusTwo) {
  WriteSettings({.complete = false}, program_.DefaultSettingsFile());
  program_.Start();
  EXPECT_EQ(program_.WaitForExit(), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Vor einer Aktivierung müssen Sie zunächst \n(a) Angaben über den "
                                           "FTP-Server machen und \n(b) das zu überwachende lokale Verzeichnis "
                                           "festlegen."));
  // The refusal comes before the start line is ever written.
  EXPECT_FALSE(program_.LogHasPrefix(kStarted));
  // The program never writes its settings file: still monitoring on, as stored.
  EXPECT_THAT(FileText(program_.DefaultSettingsFile()), HasSubstr("Watch=1"));
}

TEST_F(HeadlessTest, ASettingsFileThatDoesNotExistIsRefusedWithStatusTwo) {
  // The named file is never created, so it cannot be found.
  program_.Start({(programFolder_ / "Kunde.FtpKV").string()});
  EXPECT_EQ(program_.WaitForExit(), 2);
  EXPECT_THAT(program_.Stderr(), HasSubstr("Kunde.FtpKV« wurde nicht gefunden."));
}

// Without a window nobody can be asked: an SFTP server that is not verified is refused with its
// fingerprint and how to store it, nothing of the login reaches it, and monitoring stops.
TEST_F(HeadlessTest, AnUnverifiedServerIsNeverTrustedOnItsOwn) {
  // The test is skipped where no SSH server is available.
  KESTRAVA_SKIP_WITHOUT_SSHD();
  TestSftpServer sftp;
  TempDir home;
  // HOME points at an empty temporary folder, so no known_hosts file can vouch for the test
  // server.
  ScopedEnv homeVariable("HOME", home.Path().string());  // no known_hosts of the machine's user
  StartWith({.remoteDir = "", .serverField = sftp.ServerField()});
  WriteLocal("a.htm", "x");

  // Refusing the unverified host ends monitoring with status 3, like the missing remote folder
  // above.
  EXPECT_EQ(program_.WaitForExit(), 3);
  EXPECT_THAT(program_.Stderr(),
              HasSubstr("ftp-kestrava --einrichten DATEI Fingerabdruck=" + sftp.HostKeyFingerprint()));
  bool refusalLogged = false;
  for (const auto& line : program_.LogLines()) {
    // Every refusal line found must carry the server's fingerprint; at least one such line must
    // exist.
    if (line.starts_with("[FEHLER: InternetConnect error code: 60 ")) {
      refusalLogged = true;
      EXPECT_THAT(line, HasSubstr(sftp.HostKeyFingerprint()));
    }
  }
  EXPECT_TRUE(refusalLogged) << program_.Stdout();
  // An empty command list shows that the program never sent anything to the server, login
  // included.
  EXPECT_THAT(sftp.Commands(), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(sftp.Root() / "a.htm"));
  // The log is the user's own.
  EXPECT_EQ(fs::status(program_.LogFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A login typed into the server field never reaches a text: monitoring is refused at once.
TEST_F(HeadlessTest, ALoginInTheServerFieldIsRefusedWithoutShowingIt) {
  // No start line is expected here, so StartWith's wait on it would only time out.
  StartWithoutWaiting({.serverField = "kvtest:Geheim-Pw-4711@" + server_.Address()});
  EXPECT_NE(program_.WaitForExit(), 0);
  EXPECT_THAT(program_.Stderr(), HasSubstr("enthält einen Benutzernamen oder ein Passwort"));
  EXPECT_THAT(program_.Stderr(), Not(HasSubstr("Geheim-Pw-4711")));
  EXPECT_THAT(program_.Stdout(), Not(HasSubstr("Geheim-Pw-4711")));
  EXPECT_THAT(FileText(program_.LogFile()), Not(HasSubstr("Geheim-Pw-4711")));
  // The server must never receive a USER command built from the field.
  for (const auto& command : server_.Commands()) EXPECT_THAT(command, Not(::testing::StartsWith("USER"))) << command;
}

TEST_F(HeadlessTest, UsesTheSettingsFileNamedOnTheCommandLine) {
  const fs::path profile = programFolder_ / "Kunde.FtpKV";
  WriteSettings({}, profile);
  program_.Start({profile.string()});
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHas(kStarted + profile.string() + "."); })) << program_.Stderr();
  // Waiting for the snapshot makes k.htm a change and not part of the starting state.
  WaitForFirstSnapshot();
  WriteLocal("k.htm", "k");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/k.htm"); }));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

// The test parameter is the number of the signal to send.
class HeadlessEndSignalTest : public HeadlessTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessEndSignalTest, EndsThroughTheShutdownSequenceWithStatusZero) {
  StartWith({});
  EXPECT_EQ(program_.Signal(GetParam()), 0);
  EXPECT_TRUE(program_.LogHas("FTP-Kestrava beendet."));
  EXPECT_THAT(program_.Stdout(), HasSubstr("FTP-Kestrava beendet."));
}

// Each instance is named after the signal's abbreviation without its SIG prefix, e.g. SIGHUP gives
// "HUP".
INSTANTIATE_TEST_SUITE_P(Signals, HeadlessEndSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(HeadlessTest, AStdoutNobodyReadsHoldsUpNeitherMonitoringNorTheEnd) {
  // A pipe already full, as after 64 KiB of log lines nobody read: every echo would block.
  int pipeFds[2];
  // O_CLOEXEC keeps both ends from being inherited across exec by default.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  // Non-blocking only while filling, so the loop below ends when write fails on a full pipe
  // instead of hanging.
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  // 4096-byte blocks are written until write returns -1, i.e. the pipe holds no more.
  while (write(pipeFds[1], block.data(), block.size()) > 0) {
  }
  fcntl(pipeFds[1], F_SETFL, 0);  // the program gets an ordinary, blocking stdout

  WriteSettings({}, program_.DefaultSettingsFile());
  // StartCommand passes --headless directly and hands the full pipe over as stdout.
  program_.StartCommand({"--headless"}, {.stdoutFd = pipeFds[1]});
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHasPrefix(kStarted); })) << program_.Stderr();
  // After the starting snapshot (shown by a first upload), many more log lines than any pipe holds.
  WriteLocal("erste.htm", "e");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/erste.htm"); }))
      << "monitoring went on while stdout took nothing";
  // Fifty uploads of 2000 bytes each log far more lines than the full pipe could ever take.
  for (int i = 0; i < 50; ++i) WriteLocal("seite" + std::to_string(i) + ".htm", std::string(2000, 'a'));
  ASSERT_TRUE(WaitUntil([&] { return Remote("web/seite49.htm") == std::string(2000, 'a'); }))
      << "monitoring went on while stdout took nothing";
  // kill is sent directly, and WaitForExit below is given its own bound.
  kill(program_.Pid(), SIGTERM);
  // A frozen program would never end; the bound is generous on purpose.
  EXPECT_EQ(program_.WaitForExit(std::chrono::seconds(5)), 0);
  EXPECT_TRUE(program_.LogHas("FTP-Kestrava beendet."));
  // Both ends are closed only after the program ended, so its stdout stayed full the whole time.
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(HeadlessTest, AnEndSignalDuringTheDeletionQuestionIsNobodysAnswer) {
  WriteLocal("a.htm", "a");
  WriteLocal("bleibt.htm", "x");
  server_.PutFile("web/a.htm", "a");
  StartWith({.confirmDelete = true}, /*withTerminal=*/true);
  // A first upload shows the starting snapshot, with a.htm in it, is taken.
  WriteLocal("neu.htm", "n");
  ASSERT_TRUE(WaitUntil([&] { return RemoteExists("web/neu.htm"); })) << program_.Stderr();
  fs::remove(fs::path(local_) / "a.htm");
  ASSERT_TRUE(WaitUntil([&] { return program_.Stderr().find("[j/N]") != std::string::npos; })) << program_.Stderr();
  // The signal arrives while the question is waiting for an answer; the program must still end
  // with status 0.
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
  // An interrupted question is not a "no", so no declined line may appear.
  EXPECT_FALSE(program_.LogHasPrefix("[Abbruch durch Anwender")) << "nobody said no";
  EXPECT_TRUE(program_.LogHas("FTP-Kestrava beendet."));
  EXPECT_EQ(Remote("web/a.htm"), "a");
}

TEST_F(HeadlessTest, OneEnginePerSettingsFile) {
  StartWith({});
  const std::string file = program_.DefaultSettingsFile().string();

  TempDir secondFolder{"kestrava-e2e-second"};
  HeadlessProgram second(secondFolder.Path());
  // Run waits for the exit status; a second engine on the same settings file is refused with 2.
  EXPECT_EQ(second.Run({"--headless", file}), 2);
  EXPECT_THAT(second.Stderr(), HasSubstr("läuft bereits mit der Einstellungsdatei »" + file + "«"));
  EXPECT_FALSE(fs::exists(second.LogFile())) << "the second start logged nothing";

  // Another settings file runs side by side.
  const fs::path other = secondFolder / "Anderer.FtpKV";
  // A different settings file with a different remote folder is not locked by the first engine.
  WriteSettings({.remoteDir = "/web/sub"}, other);
  second.Start({other.string()});
  ASSERT_TRUE(WaitUntil([&] { return second.LogHasPrefix(kStarted); })) << second.Stderr();
  EXPECT_EQ(second.Signal(SIGTERM), 0);

  // The kernel releases the lock of a process that dies: a crash never blocks the next start.
  EXPECT_EQ(program_.Signal(SIGKILL), 128 + SIGKILL);
  // The same settings file that was refused above starts now, since the killed process holds the
  // lock no more.
  second.Start({file});
  EXPECT_TRUE(WaitUntil([&] { return second.LogHas(kStarted + file + "."); })) << second.Stderr();
  EXPECT_EQ(second.Signal(SIGTERM), 0);
}

// One broken settings file: a name for the test instance, a writer for the file and the text
// expected on stderr.
struct UnusableCase {
  const char* name;
  std::function<void(HeadlessTest&, const fs::path&)> write;
  const char* reason;
};

// The using declaration makes the protected WriteSettings public, so the case table's lambda can
// call it through a cast.
class HeadlessUnusableSettingsTest : public HeadlessTest, public ::testing::WithParamInterface<UnusableCase> {
 public:
  using HeadlessTest::WriteSettings;
};

TEST_P(HeadlessUnusableSettingsTest, EndsWithStatusTwoInsteadOfRunningOnTheExampleAccount) {
  const fs::path file = program_.DefaultSettingsFile();
  // The case's writer replaces the default settings file before the program starts.
  GetParam().write(*this, file);
  program_.Start();
  EXPECT_EQ(program_.WaitForExit(), 2);
  // The refusal quotes the offending file's path between » and «.
  EXPECT_THAT(program_.Stderr(), HasSubstr("»" + file.string() + "«"));
  EXPECT_THAT(program_.Stderr(), HasSubstr(GetParam().reason));
  EXPECT_FALSE(program_.LogHasPrefix(kStarted));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessUnusableSettingsTest,
                         ::testing::Values(UnusableCase{"Garbage",
                                                        [](HeadlessTest&, const fs::path& file) {
                                                          // The literal is split after \x7f so the next
                                                          // letters are not read as more hex digits, and the
                                                          // explicit length 12 keeps the embedded NUL bytes.
                                                          WriteFileBytes(file, std::string("\x7f"
                                                                                           "ELF\x02\x01\x01\0\0\0\0",
                                                                                           12));
                                                        },
                                                        "enthält Binärdaten"},
                                           UnusableCase{"NoCommonSection",
                                                        [](HeadlessTest&, const fs::path& file) {
                                                          // The file is ordinary settings text, but the
                                                          // [Common] section is missing.
                                                          WriteFileBytes(file, "[Erweitert]\r\nX=1\r\n");
                                                        },
                                                        "[Common] fehlt"},
                                           UnusableCase{
                                               "NulInTheLocalFolder",
                                               [](HeadlessTest& test, const fs::path& file) {
                                                 // The cast is needed because the writer only
                                                 // receives a HeadlessTest&; the explicit length 7
                                                 // keeps the NUL in the folder path.
                                                 static_cast<HeadlessUnusableSettingsTest&>(test).WriteSettings(
                                                     {.localFolder = std::string("/tmp/\0/", 7)}, file);
                                               },
                                               "Steuerzeichen in »Lokal«"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessTest, RenamesALegacySettingsFileAsTheWindowProgramDoes) {
  // The legacy file FTP-Kestrava.INI sits in the same folder as the default settings file.
  const fs::path legacy = program_.DefaultSettingsFile().parent_path() / "FTP-Kestrava.INI";
  WriteSettings({}, legacy);
  program_.Start();
  ASSERT_TRUE(WaitUntil([&] { return program_.LogHas(kStarted + program_.DefaultSettingsFile().string() + "."); }))
      << program_.Stderr();
  // The start line names the default file and the legacy file is gone, so it was renamed and not
  // copied.
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(program_.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace kestrava::test
